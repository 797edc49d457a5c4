#!/usr/bin/env bash
# The main job: a real remote-desktop session in a window. On this machine it starts the loopback
# test service; a host, the application itself (tamberlowen-dev, unattended access on), sharing a
# private X display (1280x720) that shows our test picture (colour blocks and a moving bar) in
# front of the host's own window; and the controller's window, which connects with the host's
# Device ID and access code and shows the host's screen live. Click into the picture to drive the host; press
# Ctrl+Alt+Super+K (or "Send shortcuts to …" in the toolbar) to send your keystrokes there too.
#
# With $DISPLAY the controller's window opens on your display. Without it the controller runs on a
# second private display and, once the picture is live, two screenshots are written: the host's
# display and the controller's window, printed on lines beginning "screenshot host: " and
# "screenshot controller: ".
#
# The session counts as live when the controller's window has painted the first picture of the
# host's screen (the development application prints a line for it); the script then prints "live
# after N.N s", counted from its own start. On a tree already built and configured for the
# development build it only checks the build, and starts at once what does not wait for something
# else.
#
# Ends on Ctrl-C or RUN_SECONDS after it says it is running (default 600 with a display, 20
# without), by the clock. A process it started that ends early (the service, a display, a bus, the
# test picture or either application) ends it at once: "FAIL: the host application ended early,
# with exit status 1" and that process's last lines. Everything it starts is stopped on exit, and
# the temporary folders (identities with their keys, settings, runtime folders, the private D-Bus
# buses both applications use) are removed; only the screenshots stay. The folders are made in
# $TMPDIR, whatever its length, except those that hold local sockets (the runtime folders and the
# buses): their paths must stay short, so they are in a short folder of their own (see
# tests/support/session-lib.sh), in $XDG_RUNTIME_DIR, else /tmp.
#
# The scripted, headless runner of the same session is scripts/run-session.sh (fh-session).
set -euo pipefail
started_at=${EPOCHREALTIME//[!0-9]/}
cd "$(dirname "$0")/.."
repo=$PWD
# TAMBERLOWEN_BUILD_DIR names another build folder; RUN_SKIP_BUILD=1 uses it as it is (tests).
build=${TAMBERLOWEN_BUILD_DIR:-build}
if [ "${RUN_SKIP_BUILD:-0}" != 1 ]; then
  [ -d "$build" ] || bash scripts/setup.sh
  # The development build of the application (tamberlowen-dev) is part of this build. A tree
  # configured for it is only checked: the build tool configures again by itself when a CMake file
  # changed.
  if ! grep -qs '^TAMBERLOWEN_DEVELOPMENT:BOOL=ON$' "$build/CMakeCache.txt"; then
    cmake -S . -B "$build" -DTAMBERLOWEN_DEVELOPMENT=ON >/dev/null
  fi
  cmake --build "$build" -j"${JOBS:-3}" --target tamberlowen-dev fh-identity fh-testpicture fh-grab \
    tamberlowen-test-service >/dev/null
fi

headless=1
[ -n "${DISPLAY:-}" ] && headless=0
seconds=${RUN_SECONDS:-$([ "$headless" = 1 ] && echo 20 || echo 600)}
app=$build/apps/macos/Sources/FarHand/tamberlowen-dev

. tests/support/session-lib.sh
session_begin
# Every process started here runs until the end: one that ends early fails the run at once with its
# last lines, not after the waits' time-outs.
session_watch
trap 'echo; echo "== stopped"; exit 130' INT TERM
# The screenshots' folder (headless only) is the one thing left behind; it is made once there is
# something to keep, before HOME and TMPDIR point into the work folder.
screenshots_parent=${TMPDIR:-/tmp}
session_fail_details() { app_error_tails host controller; }
# Seconds since the script started, one decimal.
elapsed() {
  local now=${EPOCHREALTIME//[!0-9]/}
  printf '%d.%d' $(((now - started_at) / 1000000)) $(((now - started_at) / 100000 % 10))
}

# The user's display keeps working through its authority file once HOME points elsewhere.
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
user_display=${DISPLAY:-}
unset DISPLAY
# Every process gets temporary home, settings, data and runtime folders, and both applications
# private D-Bus buses: nothing of the user's is read or written, no tray item or notification
# reaches the user's desktop.
private_home "$work"
# What waits for nothing starts at once: the service, the displays, the buses, the host's identity.
begin_test_service "$build"
begin_xvfb host 1280x720
[ "$headless" = 1 ] && begin_xvfb controller 1280x800
start_private_buses

# The host is the application in the host role with unattended access on (the settings file's
# value, which the application moves into its secret store at start). Its identity is made first in
# its own identity folder, so its access code is known without anything showing or printing it:
# fh-identity's output stays in this shell's variables. The Device ID is the one the service
# assigns when the host registers: it is read where a user reads it, in the host's window (its
# widget tree).
app_folders host host fh.unattendedAccess=true
app_folders controller controller
code=$("$build/tools/fh-identity/fh-identity" --folder "$work/host/identity" --print-access-code |
  sed -n 's/^accessCode=//p') || session_fail "the host's identity could not be made"
[ -n "$code" ] || session_fail "the host's identity has no access code"
await_test_service
echo "== loopback test service on ws://127.0.0.1:$service_port/ws"
await_xvfb host
host_display=$started_display
app_env host "$host_display"
env "${app_environment[@]}" "$app" >"$work/host.out" 2>"$work/host.err" &
track_pid "$!" "host application" "$work/host.err"
host_tree=$work/host/tree.json
if [ "$headless" = 1 ]; then
  await_xvfb controller
  controller_display=$started_display
fi
# Mapped after the host's window (a display without a window manager shows the last mapped window
# in front), the test picture covers the whole display.
wait_until 'widget_shown "$host_tree" mainWindow' 300 || session_fail "the host's window did not show"
DISPLAY=$host_display "$build"/tools/fh-testpicture/fh-testpicture show >"$work/picture.out" 2>"$work/picture.err" &
track_pid "$!" "test picture" "$work/picture.err"
for _ in $(seq 600); do host_online "$host_tree" && break; session_alive; sleep 0.05; done
host_online "$host_tree" || session_fail "the host did not come online with a Device ID"
online_after=$(elapsed)
echo "== host is online after $online_after s (unattended access on), Device ID $device_id"

if [ "$headless" = 1 ]; then
  echo "== no \$DISPLAY: the controller runs on the private display $controller_display"
else
  controller_display=$user_display
  echo "== the controller's window opens on $controller_display"
fi
# The controller is the application in the controller role, connecting to the host by itself (the
# access code is in its environment only, never on a command line or in a log).
app_env controller "$controller_display"
TOLVANE_DEV_AUTO_CONNECT="$device_id:$code" env "${app_environment[@]}" "$app" \
  >"$work/controller.out" 2>"$work/controller.err" &
track_pid "$!" "controller application" "$work/controller.err"
controller_after=$(elapsed)
echo "== the controller connects to $device_id"
# The test picture was mapped before the controller started; it is on the host's display by now.
wait_line "$work/picture.out" ready 100 || session_fail "the test picture did not show"
echo "== host display $host_display (1280x720) shows the test picture"
# Live: the controller's window painted the first picture of the host's screen.
for _ in $(seq 1500); do grep -q '^remote frame painted:' "$work/controller.out" && break; session_alive; sleep 0.02; done
grep -q '^remote frame painted:' "$work/controller.out" || session_fail "the session did not start"
live_after=$(elapsed)
echo "== live after $live_after s: the controller's window shows the host's screen"
# Where the time went: the build check, service, displays and the host's start until it is online;
# then the controller's start, its connect and its first painted picture.
echo "== of which: until the host is online $online_after s, controller started at $controller_after s," \
  "controller start, connect and first picture $(awk -v a="$live_after" -v b="$controller_after" 'BEGIN { printf "%.1f", a - b }') s"
tree=$work/controller/tree.json
wait_until 'widget_shown "$tree" remoteScreen' 100 || session_fail "the controller's window shows no remote screen"

if [ "$headless" = 1 ]; then
  shots=$(mktemp -d "$screenshots_parent/tamberlowen-screenshots-XXXXXX")
  read -r wx wy _ _ <<<"$(widget "$tree" mainWindow)"
  window=$(widget_field "$tree" mainWindow windowId)
  read -r sx sy sw sh <<<"$(widget "$tree" remoteScreen)"
  # The controller's picture counts as settled once the colour blocks are found in the video area
  # (the host's 1280x720 fitted into the remote screen) in two grabs in a row.
  picture_settled "$build" "$controller_display" "$window" "$shots/controller.png" $((sx - wx)) $((sy - wy)) "$sw" "$sh" ||
    true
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
# By the clock; the session's end (the remote screen gone from the controller's window) ends it
# earlier.
ends_at=$((${EPOCHREALTIME//[!0-9]/} + seconds * 1000000))
ended=0
while [ "${EPOCHREALTIME//[!0-9]/}" -lt "$ends_at" ]; do
  widget_shown "$tree" remoteScreen || { ended=1; break; }
  session_alive
  sleep 0.2
done
if [ "$ended" = 1 ]; then echo "== the session ended, stopping"; else echo "== time is up, stopping"; fi
