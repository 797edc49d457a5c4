#!/usr/bin/env bash
# Runs a command with two private Xvfb displays (1920x1080, 24-bit), one for each peer of a
# session, so each has its own screen, input and clipboard; stops both servers after.
# Usage: with-two-xvfb.sh COMMAND [ARG...]. The command gets FH_HOST_DISPLAY and
# FH_CONTROLLER_DISPLAY (":N"), and DISPLAY set to the host's.
set -u
servers=()
displays=()
cleanup() {
  for server in "${servers[@]}"; do kill "$server" 2>/dev/null; done
  for server in "${servers[@]}"; do wait "$server" 2>/dev/null; done
}
trap cleanup EXIT
for _ in 1 2; do
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  servers+=("$!")
  display=""
  read -r -t 20 display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "with-two-xvfb: Xvfb did not start" >&2
    exit 1
  fi
  displays+=(":$display")
done
FH_HOST_DISPLAY="${displays[0]}" FH_CONTROLLER_DISPLAY="${displays[1]}" DISPLAY="${displays[0]}" "$@"
