#!/usr/bin/env bash
# A real local session by hand: the loopback test service, a host fh-session and a controller
# fh-session, each on its own private Xvfb display (separate screens, input and clipboards). The
# host runs unattended; the controller connects with the host's Device ID and access code. Both
# processes' JSON lines are printed with a "host:" or "controller:" prefix.
#
# Usage: scripts/run-session.sh [--relay-only] [--screen]
#   --relay-only  both sides use only TURN relays (needs coturn's turnserver; it is started here)
#   --screen      the host captures its Xvfb screen instead of streaming the test picture
# Then type commands for the controller (click 0.25 0.5, clipboard-set hello, send-ping,
# disconnect, …; see tools/fh-session/main.cpp); "host COMMAND" sends one to the host. End with
# quit or Ctrl-D. A process it started that ends before that (the service, a display, the relay or
# either fh-session) ends it at once, printing that process's last lines.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || bash scripts/setup.sh
cmake --build build -j"$(nproc)" --target fh-session tamberlowen-test-service >/dev/null

relay_only=""
capture="--synthetic"
for arg in "$@"; do
  case "$arg" in
    --relay-only) relay_only="--relay-only" ;;
    --screen) capture="--capture screen" ;;
    *) echo "usage: $0 [--relay-only] [--screen]" >&2; exit 2 ;;
  esac
done

. tests/support/session-lib.sh
session_begin
# Every process started here runs until quit: one that ends early ends the script at once with its
# last lines.
session_watch
# What the processes make in the temporary folder (each fh-session's identity with its keys) goes
# with the work folder, also when one is stopped before it cleared up. Without a runtime folder Qt
# would make one in the temporary folder: a private one instead, removed at the end too.
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$session_sockets/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

service_args=()
if [ -n "$relay_only" ]; then
  command -v turnserver >/dev/null || { echo "--relay-only needs coturn's turnserver" >&2; exit 1; }
  turn_port=$((20000 + RANDOM % 20000))
  user="fh"
  pass=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  turnserver -n --no-cli --no-tls --no-dtls --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 \
    --listening-port="$turn_port" --min-port=$((turn_port + 1)) --max-port=$((turn_port + 200)) \
    --allow-loopback-peers --lt-cred-mech --user="$user:$pass" --realm=farhand.test --no-stdout-log \
    --log-file="$work/turn.log" >/dev/null 2>"$work/turn.err" &
  track_pid "$!" "relay (turnserver)" "$work/turn.err" "$work/turn.log"
  service_args+=(--turn "turn:127.0.0.1:$turn_port?transport=udp:$user:$pass")
fi

start_test_service build "${service_args[@]}"
echo "== loopback test service on ws://127.0.0.1:$service_port/ws"

start_xvfb host 1920x1080
host_display=$started_display
start_xvfb controller 1920x1080
controller_display=$started_display
echo "== host on $host_display, controller on $controller_display"

mkfifo "$work/host.in" "$work/controller.in"
session=(./build/tools/fh-session/fh-session --api "$service_api" --pin-loopback $relay_only)
DISPLAY=$host_display "${session[@]}" --role host --unattended $capture <"$work/host.in" \
  > >(tee "$work/host.out" | sed -u 's/^/host: /') 2> >(tee "$work/host.err" >&2) &
track_pid "$!" "host fh-session" "$work/host.err"
DISPLAY=$controller_display "${session[@]}" --role controller <"$work/controller.in" \
  > >(tee "$work/controller.out" | sed -u 's/^/controller: /') 2> >(tee "$work/controller.err" >&2) &
track_pid "$!" "controller fh-session" "$work/controller.err"
exec 4>"$work/host.in" 5>"$work/controller.in"

# The host's Device ID and access code, once it is registered with the service.
wait_line "$work/host.out" '"authenticated"' 200 || session_fail "the host did not reach the service"
echo print-device-id >&4
echo print-access-code >&4
wait_line "$work/host.out" '"accessCode"' 50 || true
host_credentials "$work/host.out" || session_fail "the host did not report its Device ID and code"
# The controller connects once it is registered too (before that it refuses to).
wait_line "$work/controller.out" '"authenticated"' 200 || session_fail "the controller did not reach the service"
echo "connect $device_id $code" >&5

# Read in short turns, so that a session process ending meanwhile ends the script at once; a line
# typed across turns is put together.
partial=""
while true; do
  if IFS= read -r -t 0.2 line; then
    line=$partial$line
    partial=""
  else
    [ $? -gt 128 ] || break
    partial+=$line
    session_alive
    continue
  fi
  case "$line" in
    quit) break ;;
    host\ *) echo "${line#host }" >&4 ;;
    *) echo "$line" >&5 ;;
  esac
done
# Both end by themselves on quit; whatever is still running is stopped on exit.
echo quit >&4
echo quit >&5
