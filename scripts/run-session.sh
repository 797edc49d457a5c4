#!/usr/bin/env bash
# A real local session by hand: the loopback test service, a host fh-session and a controller
# fh-session, each on its own private Xvfb display (separate screens, input and clipboards). The
# host runs unattended; the controller connects with the host's Device ID and access code. Both
# processes' JSON lines are printed with a "host:" or "controller:" prefix.
#
# Usage: scripts/run-session.sh [--relay-only] [--screen]
#   --relay-only  both sides use only TURN relays (needs coturn's turnserver; it is started here)
#   --screen      the host captures its Xvfb screen instead of streaming the test picture
# Environment, as for scripts/run.sh: TAMBERLOWEN_BUILD_DIR names the build folder (default
# build); RUN_SKIP_BUILD=1 uses it as it is, without building; otherwise the two programs it runs
# are built there first, once the arguments are read.
# Then type commands for the controller (click 0.25 0.5, clipboard-set hello, send-ping,
# disconnect, …; see tools/fh-session/main.cpp); "host COMMAND" sends one to the host. End with
# quit or Ctrl-D: both fh-session processes are told to quit and the script waits up to 30 s for
# them to end (a sanitized build scans its heap for leaks as it exits) before it stops the rest
# (the servers last), so that neither loses its display while it ends; it then exits 0, or 1 when
# one of them did not end by itself with exit status 0. A process it started that ends before that
# (the service, a display, a bus, the relay or either fh-session) ends it at once, printing that
# process's last lines.
#
# Everything it starts keeps its files in its work folder in $TMPDIR, else /tmp (home, settings,
# caches, temporary files with each fh-session's identity and its keys, the relay's log,
# process-id file and user database) or in its short sockets' folder (runtime folders, the private
# D-Bus buses; see tests/support/session-lib.sh), both removed at the end. Only the X servers write
# elsewhere, and remove it again: each its socket in /tmp/.X11-unix (and its lock file in /tmp
# where it takes one) until it ends, and the keymap it compiles at start, in /var/lib/xkb, until
# it has read it.
set -euo pipefail
cd "$(dirname "$0")/.."

relay_only=""
capture="--synthetic"
for arg in "$@"; do
  case "$arg" in
    --relay-only) relay_only="--relay-only" ;;
    --screen) capture="--capture screen" ;;
    *)
      echo "usage: $0 [--relay-only] [--screen]" >&2
      echo "environment: TAMBERLOWEN_BUILD_DIR=DIR (the build folder, default build)," \
        "RUN_SKIP_BUILD=1 (use it as it is, without building)" >&2
      exit 2
      ;;
  esac
done
if [ -n "$relay_only" ] && ! command -v turnserver >/dev/null; then
  echo "--relay-only needs coturn's turnserver" >&2
  exit 1
fi

# TAMBERLOWEN_BUILD_DIR names another build folder; RUN_SKIP_BUILD=1 uses it as it is (tests).
build=${TAMBERLOWEN_BUILD_DIR:-build}
if [ "${RUN_SKIP_BUILD:-0}" != 1 ]; then
  [ -d "$build" ] || bash scripts/setup.sh
  cmake --build "$build" -j"$(nproc)" --target fh-session tamberlowen-test-service >/dev/null
fi

. tests/support/session-lib.sh
session_begin
# Every process started here runs until quit: one that ends early ends the script at once with its
# last lines.
session_watch
# Home, settings, caches and the temporary folder (where each fh-session makes its identity with
# its keys) are in the work folder, the runtime folder in the sockets' folder: nothing of the
# user's is read or written, and everything goes at the end, also when a process is stopped before
# it cleared up. Private buses, so that no process on a display has D-Bus start a bus of its own
# for that display (one that would outlive the script).
private_home "$work"
start_private_buses

service_args=()
if [ -n "$relay_only" ]; then
  user="fh"
  pass=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  # Its files in the work folder: the log under exactly this name (--simple-log: no process id and
  # date added), its process-id file and its user database (by default in /var/run or /var/tmp and
  # /var/lib/turn). A port another program holds makes it retry the bind for ever: it is then
  # stopped and started on another (three ports at most).
  turn_port=""
  for _ in 1 2 3; do
    port=$((20000 + RANDOM % 20000))
    rm -f "$work/turn.log"
    turnserver -n --no-cli --no-tls --no-dtls --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 \
      --listening-port="$port" --min-port=$((port + 1)) --max-port=$((port + 200)) \
      --allow-loopback-peers --lt-cred-mech --user="$user:$pass" --realm=farhand.test --no-stdout-log \
      --log-file="$work/turn.log" --simple-log --pidfile="$work/turn.pid" --userdb="$work/turndb" \
      >/dev/null 2>"$work/turn.err" &
    turn_pid=$!
    track_server_pid "$turn_pid" "relay (turnserver)" "$work/turn.err" "$work/turn.log"
    wait_until "holds_loopback_udp_port $turn_pid $port || grep -q 'Cannot bind' '$work/turn.log' 2>/dev/null" 200 ||
      session_fail "the relay (turnserver) did not start listening within 20 s"
    if holds_loopback_udp_port "$turn_pid" "$port"; then
      turn_port=$port
      break
    fi
    unwatch_pid "$turn_pid"
    session_stop_wave "$turn_pid"
  done
  [ -n "$turn_port" ] || session_fail "the relay (turnserver) found no free port (three tried)"
  service_args+=(--turn "turn:127.0.0.1:$turn_port?transport=udp:$user:$pass")
fi

start_test_service "$build" "${service_args[@]}"
echo "== loopback test service on ws://127.0.0.1:$service_port/ws"

start_xvfb host 1920x1080
host_display=$started_display
start_xvfb controller 1920x1080
controller_display=$started_display
echo "== host on $host_display, controller on $controller_display"

mkfifo "$work/host.in" "$work/controller.in"
session=("$build/tools/fh-session/fh-session" --api "$service_api" --pin-loopback $relay_only)
DISPLAY=$host_display "${session[@]}" --role host --unattended $capture <"$work/host.in" \
  > >(tee "$work/host.out" | sed -u 's/^/host: /') 2> >(tee "$work/host.err" >&2) &
host_pid=$!
track_pid "$host_pid" "host fh-session" "$work/host.err"
DISPLAY=$controller_display "${session[@]}" --role controller <"$work/controller.in" \
  > >(tee "$work/controller.out" | sed -u 's/^/controller: /') 2> >(tee "$work/controller.err" >&2) &
controller_pid=$!
track_pid "$controller_pid" "controller fh-session" "$work/controller.err"
# Opened for reading and writing, so that the open never waits for a process that did not start.
exec 4<>"$work/host.in" 5<>"$work/controller.in"

# The host's Device ID and access code, once it is registered with the service.
wait_line "$work/host.out" '"authenticated"' 200 || session_fail "the host did not reach the service"
echo print-device-id >&4
echo print-access-code >&4
wait_line "$work/host.out" '"accessCode"' 50 || true
host_credentials "$work/host.out" || session_fail "the host did not report its Device ID and code"
# The controller connects once it is registered too (before that it refuses to).
wait_line "$work/controller.out" '"authenticated"' 200 || session_fail "the controller did not reach the service"
echo "connect $device_id $code" >&5

# Waits for input in short turns, so that a session process ending meanwhile ends the script at
# once, and reads a line only once input is there (a `read` with a time-out can lose the end of a
# line that arrives as its time runs out). The end of the input counts as quit.
while true; do
  if ! read -r -t 0; then
    session_alive
    sleep 0.2
    continue
  fi
  IFS= read -r line || [ -n "$line" ] || break
  case "$line" in
    quit) break ;;
    host\ *) echo "${line#host }" >&4 ;;
    *) echo "$line" >&5 ;;
  esac
done
# Both end by themselves on quit. The script waits for that before it exits, because its exit
# stops every process it started: a display stopped while its fh-session is still ending breaks
# that process's X connection, and it says so.
unwatch_pid "$host_pid"
unwatch_pid "$controller_pid"
# One that ended meanwhile reads no more: writing to it fails instead of ending the script.
trap '' PIPE
echo quit >&4 2>/dev/null || true
echo quit >&5 2>/dev/null || true
for _ in $(seq 600); do
  kill -0 "$host_pid" 2>/dev/null || kill -0 "$controller_pid" 2>/dev/null || break
  sleep 0.05
done
status=0
for side in host controller; do
  pid_name=${side}_pid
  if kill -0 "${!pid_name}" 2>/dev/null; then
    echo "FAIL: the $side fh-session did not end within 30 s of quit" >&2
    status=1
  elif wait "${!pid_name}"; then
    :
  else
    ended=$?
    echo "FAIL: the $side fh-session ended with exit status $ended after quit" >&2
    status=1
  fi
done
exit "$status"
