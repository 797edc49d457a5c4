#!/usr/bin/env bash
# The main job: a real remote-desktop session in a window. On this machine it starts the loopback
# test service, a host sharing a private X display (1280x720) that shows our test picture (colour
# blocks and a moving bar), and the controller's window, which connects with the host's Device ID
# and access code and shows the host's screen live. Click into the picture to drive the host; press
# Ctrl+Alt+Super+K (or "Send shortcuts to …" in the toolbar) to send your keystrokes there too.
#
# With $DISPLAY the controller's window opens on your display. Without it the controller runs on a
# second private display and, once the picture is live, two screenshots are written: the host's
# display and the controller's window, printed on lines beginning "screenshot host: " and
# "screenshot controller: ".
#
# Ends on Ctrl-C or after RUN_SECONDS (default 600 with a display, 20 without). Everything it starts
# is stopped on exit, and the temporary folders (identities with their keys, settings, runtime
# folders) are removed; only the screenshots stay.
#
# The scripted, headless runner of the same session is scripts/run-session.sh (fh-session).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
# TAMBERLOWEN_BUILD_DIR names another build folder; RUN_SKIP_BUILD=1 uses it as it is (tests).
build=${TAMBERLOWEN_BUILD_DIR:-build}
if [ "${RUN_SKIP_BUILD:-0}" != 1 ]; then
  [ -d "$build" ] || bash scripts/setup.sh
  # The development build of the application (tamberlowen-dev) is part of this build.
  cmake -S . -B "$build" -DTAMBERLOWEN_DEVELOPMENT=ON >/dev/null
  cmake --build "$build" -j"${JOBS:-3}" --target tamberlowen-dev fh-session fh-testpicture fh-grab \
    tamberlowen-test-service >/dev/null
fi

headless=1
[ -n "${DISPLAY:-}" ] && headless=0
seconds=${RUN_SECONDS:-$([ "$headless" = 1 ] && echo 20 || echo 600)}

work=$(mktemp -d)
shots=$(mktemp -d "${TMPDIR:-/tmp}/tamberlowen-screenshots-XXXXXX")
pids=()
cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo; echo "== stopped"; exit 130' INT TERM

# Every process gets temporary home, settings, data and runtime folders: nothing of the user's is
# read or written. The user's display keeps working through its authority file.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# waits up to $2 tenths of a second for the pattern $3 in the file $1.
wait_line() {
  for _ in $(seq "$2"); do grep -q -- "$3" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

started_display=""
start_xvfb() {  # NAME SIZE: starts a private Xvfb and sets started_display
  local fifo="$work/displayfd-$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$2x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  local display=""
  read -r -t 20 display <"$fifo" || true
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  started_display=":$display"
}

"$build"/tools/tamberlowen-test-service/tamberlowen-test-service --print-port >"$work/service.out" 2>/dev/null &
pids+=("$!")
wait_line "$work/service.out" 100 . || { echo "the test service did not start" >&2; exit 1; }
port=$(head -n1 "$work/service.out")
api="http://127.0.0.1:$port"
echo "== loopback test service on ws://127.0.0.1:$port/ws"

start_xvfb host 1280x720
host_display=$started_display
DISPLAY=$host_display "$build"/tools/fh-testpicture/fh-testpicture show >"$work/picture.out" 2>/dev/null &
pids+=("$!")
wait_line "$work/picture.out" 100 ready || { echo "the test picture did not show" >&2; exit 1; }
echo "== host display $host_display (1280x720) shows the test picture"

mkfifo "$work/host.in"
mkdir -m 700 "$work/host-identity"
DISPLAY=$host_display "$build"/tools/fh-session/fh-session --api "$api" --pin-loopback --role host --unattended \
  --capture screen --folder "$work/host-identity" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
pids+=("$!")
exec 4>"$work/host.in"
wait_line "$work/host.out" 200 '"authenticated"' || { echo "the host did not reach the service" >&2; exit 1; }
echo print-device-id >&4
echo print-access-code >&4
wait_line "$work/host.out" 50 '"accessCode"' || { echo "the host did not report its code" >&2; exit 1; }
device_id=$(grep -o '"deviceID":"[0-9]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
code=$(grep -o '"accessCode":"[^"]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
echo "== host is online (unattended access on), Device ID $device_id"

if [ "$headless" = 1 ]; then
  start_xvfb controller 1280x800
  controller_display=$started_display
  echo "== no \$DISPLAY: the controller runs on the private display $controller_display"
else
  controller_display=$DISPLAY
  echo "== the controller's window opens on $controller_display"
fi
# The controller is the development build of the application, on temporary folders: controller
# role, a developer identity folder, loopback ICE, auto-connect to the host, and its widget tree in
# a file (the access code is in its environment only, never on a command line or in a log).
mkdir -p "$XDG_CONFIG_HOME/FarHand"
printf '[General]\nfh.role=controller\n' >"$XDG_CONFIG_HOME/FarHand/FarHand.ini"
mkdir -m 700 "$work/controller-identity"
DISPLAY=$controller_display QT_QPA_PLATFORM=xcb TOLVANE_API_BASE_URL="$api" \
  TOLVANE_DEV_IDENTITY_DIR="$work/controller-identity" TOLVANE_DEV_LOOPBACK_ICE=1 \
  TOLVANE_DEV_AUTO_CONNECT="$device_id:$code" TOLVANE_DEV_WIDGET_TREE="$work/tree.json" \
  "$build"/apps/macos/Sources/FarHand/tamberlowen-dev >"$work/controller.out" 2>"$work/controller.err" &
pids+=("$!")
echo "== the controller connects to $device_id"
# The remote screen shows once the session is live.
live() { grep -q '"objectName": *"remoteScreen"' "$work/tree.json" 2>/dev/null; }
for _ in $(seq 300); do live && break; sleep 0.1; done
live || { echo "the session did not start; the controller said:" >&2; tail -n 20 "$work/controller.err" >&2; exit 1; }
echo "== live: the controller's window shows the host's screen"

if [ "$headless" = 1 ]; then
  # widget NAME: "X Y W H" (screen pixels) of the named widget in the tree file.
  widget() {
    awk -v name="$1" '
      /"[a-zA-Z]+": / { key = $1; gsub(/[":]/, "", key); value = $0; sub(/^[^:]*: */, "", value); sub(/,$/, "", value)
                        gsub(/"/, "", value); field[key] = value }
      /}/ { if (field["objectName"] == name && field["visible"] == "true" && !done) {
              print field["x"], field["y"], field["width"], field["height"], field["windowId"]; done = 1 }
            delete field }' "$work/tree.json"
  }
  read -r wx wy _ _ window < <(widget mainWindow)
  read -r sx sy sw sh _ < <(widget remoteScreen)
  # The controller's picture counts as settled once the colour blocks are found in the video area
  # (the host's 1280x720 fitted into the remote screen) in two grabs in a row.
  agreed=0
  for _ in $(seq 60); do
    DISPLAY=$controller_display "$build"/tools/fh-grab/fh-grab --window "$window" "$shots/controller.png" >/dev/null
    if "$build"/tools/fh-testpicture/fh-testpicture check "$shots/controller.png" $((sx - wx)) $((sy - wy)) "$sw" "$sh" \
      --fit 1280 720 --exclude "0,0,$sw,80" --exclude "$((sw - 120)),$((sh - 120)),120,120" >"$work/check.out"; then
      agreed=$((agreed + 1))
      [ "$agreed" -ge 2 ] && break
    else
      agreed=0
    fi
    sleep 0.25
  done
  echo "== the controller's video area shows the test picture: $(tail -n1 "$work/check.out")"
  DISPLAY=$host_display "$build"/tools/fh-grab/fh-grab "$shots/host.png" >/dev/null
  echo "screenshot host: $shots/host.png"
  echo "screenshot controller: $shots/controller.png"
else
  echo "== click into the window to drive the host's screen. To send your keystrokes too, press"
  echo "   Ctrl+Alt+Super+K or click \"Send shortcuts to …\" in the toolbar (the same chord stops it);"
  echo "   Ctrl+Alt+Super+T hides the toolbar, Ctrl+Alt+Super+Q ends the session."
fi
echo "== running for $seconds s; Ctrl-C ends it earlier"
for _ in $(seq "$((seconds * 10))"); do
  live || { echo "== the session ended"; break; }
  sleep 0.1
done
echo "== time is up, stopping"
