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
# quit or Ctrl-D.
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

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a private Xvfb and sets started_display to its name. Runs in this shell (not in a command
# substitution's subshell) so that the server's process id reaches the clean-up list.
started_display=""
start_xvfb() {
  local fifo="$work/displayfd-$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  local display=""
  read -r -t 20 display <"$fifo" || true
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  started_display=":$display"
}

service_args=()
if [ -n "$relay_only" ]; then
  command -v turnserver >/dev/null || { echo "--relay-only needs coturn's turnserver" >&2; exit 1; }
  turn_port=$((20000 + RANDOM % 20000))
  user="fh"
  pass=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  turnserver -n --no-cli --no-tls --no-dtls --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 \
    --listening-port="$turn_port" --min-port=$((turn_port + 1)) --max-port=$((turn_port + 200)) \
    --allow-loopback-peers --lt-cred-mech --user="$user:$pass" --realm=farhand.test --no-stdout-log \
    --log-file="$work/turn.log" >/dev/null 2>&1 &
  pids+=("$!")
  service_args+=(--turn "turn:127.0.0.1:$turn_port?transport=udp:$user:$pass")
fi

./build/tools/tamberlowen-test-service/tamberlowen-test-service --print-port "${service_args[@]}" \
  >"$work/service.out" 2>/dev/null &
pids+=("$!")
for _ in $(seq 100); do [ -s "$work/service.out" ] && break; sleep 0.1; done
port=$(head -n1 "$work/service.out")
[ -n "$port" ] || { echo "the test service did not start" >&2; exit 1; }
echo "== loopback test service on ws://127.0.0.1:$port/ws"

start_xvfb host
host_display=$started_display
start_xvfb controller
controller_display=$started_display
echo "== host on $host_display, controller on $controller_display"

mkfifo "$work/host.in" "$work/controller.in"
session=(./build/tools/fh-session/fh-session --api "http://127.0.0.1:$port" --pin-loopback $relay_only)
DISPLAY=$host_display "${session[@]}" --role host --unattended $capture <"$work/host.in" \
  > >(tee "$work/host.out" | sed -u 's/^/host: /') &
pids+=("$!")
DISPLAY=$controller_display "${session[@]}" --role controller <"$work/controller.in" \
  > >(sed -u 's/^/controller: /') &
pids+=("$!")
exec 4>"$work/host.in" 5>"$work/controller.in"

# The host's Device ID and access code, once it is registered with the service.
for _ in $(seq 200); do grep -q '"authenticated"' "$work/host.out" 2>/dev/null && break; sleep 0.1; done
echo print-device-id >&4
echo print-access-code >&4
for _ in $(seq 50); do grep -q '"accessCode"' "$work/host.out" 2>/dev/null && break; sleep 0.1; done
device_id=$(grep -o '"deviceID":"[0-9]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
code=$(grep -o '"accessCode":"[^"]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
[ -n "$device_id" ] && [ -n "$code" ] || { echo "the host did not report its Device ID and code" >&2; exit 1; }
echo "connect $device_id $code" >&5

while IFS= read -r line; do
  case "$line" in
    quit) break ;;
    host\ *) echo "${line#host }" >&4 ;;
    *) echo "$line" >&5 ;;
  esac
done
echo quit >&4
echo quit >&5
sleep 1
