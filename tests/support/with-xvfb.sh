#!/usr/bin/env bash
# Runs a command against a private Xvfb display (1920x1080, 24-bit) and stops the server after.
# Usage: with-xvfb.sh COMMAND [ARG...]. Uses a display of its own even when DISPLAY is set, so
# tests never touch a real desktop.
set -u
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
server=$!
display=""
read -r -t 20 display <"$fifo" || true
rm -f "$fifo"
if [ -z "$display" ]; then
  kill "$server" 2>/dev/null
  echo "with-xvfb: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
