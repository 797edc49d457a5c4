#!/usr/bin/env bash
# The controller's window against a real host, with pixels: two private Xvfb displays (the host at
# 1280x720 showing the test picture, which reports the clicks and keys that reach it), the loopback
# test service, a host fh-session capturing its screen, and fh-controller driven by xdotool like a
# user. Checks, in order: typing the Device ID, Tab, the code and Return connects; the video area
# shows the host's colour blocks; a click lands on the host at the mapped pixel; with keyboard
# capture off nothing typed reaches the host; with it on typed text does, and a combination grabbed
# passively on the controller's root window does not fire there; a gesture row sends its keys;
# the controller's clipboard reaches the host's; Disconnect ends both sides.
#
# Usage: controller-window-e2e.sh BUILD-DIR. The processes run on private session buses; everything
# waits with bounded polls (tests/support/session-lib.sh).
set -u
build=$1
. "$(dirname "$0")/../../support/session-lib.sh"
session_begin
private_home "$work"
unset DISPLAY
# Without a session bus, a process that asks for one on an X display has D-Bus start a bus for that
# display: a fork from its D-Bus thread, where a sanitized build can hang for good.
start_private_buses

session_fail_details() {
  for f in controller.out host.out picture.out grab.out; do echo "--- $f"; grep -v "^widget" "$work/$f"; done
  echo "--- last widget dump"; tac "$work/controller.out" | awk "/^end dump/ {n++} n == 2 {exit} {print}" | tac
  app_error_tails controller host
}
fail() { session_fail "$@"; }

start_test_service "$build"
api=$service_api

start_xvfb host 1280x720
host=$started_display
start_xvfb controller 1280x800
ctl=$started_display

DISPLAY=$host QT_QPA_PLATFORM=xcb "$build/tools/fh-testpicture/fh-testpicture" show --report >"$work/picture.out" 2>&1 &
track_pid "$!"
wait_line "$work/picture.out" '^ready' || fail "no test picture"
DISPLAY=$ctl "$build/tools/fh-testpicture/fh-testpicture" grab-key >"$work/grab.out" 2>&1 &
track_pid "$!"
wait_line "$work/grab.out" '^grabbed' || fail "no passive grab"

mkfifo "$work/host.in" "$work/controller.in"
mkdir -m 700 "$work/host-identity"
DISPLAY=$host "$build/tools/fh-session/fh-session" --api "$api" --pin-loopback --role host --unattended \
  --capture screen --folder "$work/host-identity" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
track_pid "$!"
exec 4<>"$work/host.in"  # read and write: never waits for a host that did not start
DISPLAY=$ctl "$build/tools/fh-controller/fh-controller" --api "$api" --pin-loopback --size 1024x700 \
  <"$work/controller.in" >"$work/controller.out" 2>"$work/controller.err" &
track_pid "$!"
exec 5<>"$work/controller.in"

wait_line "$work/host.out" '"authenticated"' || fail "host not on the service"
echo print-device-id >&4
echo print-access-code >&4
wait_line "$work/host.out" '"accessCode"' || fail "no host code"
host_credentials "$work/host.out" || fail "no host Device ID or code"
wait_line "$work/controller.out" '^signaling ready' || fail "controller not on the service"

dumps=0
# geometry NAME: "X Y W H" of the named widget in the controller's newest widget dump.
dump() {
  dumps=$((dumps + 1))
  echo dump >&5
  wait_line "$work/controller.out" '^end dump' 50 || fail "no widget dump"
  wait_until '[ "$(grep -c "^end dump" "$work/controller.out")" -ge "$dumps" ]' 50
}
geometry() {
  awk -v name="$1" '$1 == "widget" && $2 == name {g = $4 " " $5 " " $6 " " $7} $1 == "end" {last = g; g = ""} END {print last}' \
    "$work/controller.out"
}
click_centre() {  # NAME
  local x y w h
  read -r x y w h < <(geometry "$1")
  [ -n "${h:-}" ] || fail "no widget $1 in the dump"
  DISPLAY=$ctl xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

# 1. Type the Device ID, Tab to the access code, type it, Return.
dump
click_centre deviceIDEdit
DISPLAY=$ctl xdotool type --delay 20 "${device_id:0:3}-${device_id:3:3}-${device_id:6:3}"
DISPLAY=$ctl xdotool key Tab
DISPLAY=$ctl xdotool type --delay 20 "$(echo "$code" | tr 'A-Z' 'a-z' | tr '-' ' ')"
DISPLAY=$ctl xdotool key Return
wait_line "$work/controller.out" '^video ' 300 || fail "the picture did not arrive"
echo "ok connected: $(grep -m1 '^video ' "$work/controller.out")"

# 2. The video area shows the colour blocks (two grabs in a row agree).
dump
read -r sx sy sw sh < <(geometry remoteScreen)
read -r wx wy _ _ < <(geometry mainWindow)
window=$(grep -m1 '^window ' "$work/controller.out" | cut -d' ' -f2)
picture_settled "$build" "$ctl" "$window" "$work/controller.png" $((sx - wx)) $((sy - wy)) "$sw" "$sh" ||
  { cat "$work/check.out" >&2; fail "the test picture is not in the video area"; }
echo "ok picture: $(tail -n1 "$work/check.out")"

# 3. A click on the picture lands on the host at the mapped pixel: host (400, 300).
landed=$(click_reaches_host "$ctl" "$sx" "$sy" "$sw" "$sh" "$work/picture.out") || fail "the click went astray"
echo "ok click at host ${landed/ /,}"

# 4. Capture off: typing stays local. Then capture on: typing reaches the host, and the passive
#    grab on the controller's root window does not fire.
DISPLAY=$ctl xdotool type --delay 20 "nope"
DISPLAY=$ctl xdotool key ctrl+alt+super+k
wait_line "$work/controller.out" '^keyboard capture on' 100 || fail "keyboard capture did not start"
DISPLAY=$ctl xdotool key super+g
DISPLAY=$ctl xdotool type --delay 20 "yes"
wait_line "$work/picture.out" '^typed .*yes' 100 || fail "typed text did not reach the host"
grep -q 'nope' "$work/picture.out" && fail "text typed without capture reached the host"
grep -q '^fired' "$work/grab.out" && fail "the passive grab fired during capture"
grep -q '^key 71' "$work/picture.out" || fail "Super+G did not reach the host"
echo "ok keyboard capture: $(grep '^typed' "$work/picture.out" | tail -n1)"
DISPLAY=$ctl xdotool key ctrl+alt+super+k
wait_line "$work/controller.out" '^keyboard capture off' 100 || fail "the chord did not end keyboard capture"
DISPLAY=$ctl xdotool key super+g
wait_line "$work/grab.out" '^fired' 100 || fail "the passive grab does not work at all"
echo "ok the root window's grab fires only without capture"

# 5. A gesture row sends its keys: Run a Command is Alt+F2 (Qt key 16777265 on the host).
keys_before=$(grep -c '^key 16777265' "$work/picture.out")
dump
click_centre gesturePaletteButton
# The panel moves in from the trailing edge: its rows are clicked once it rests 16 from the edge.
panel_in_place() {
  local x y w h
  dump
  read -r x y w h < <(geometry gesturePanel)
  [ -n "${w:-}" ] && [ $((x + w)) = $((sx + sw - 16)) ]
}
wait_until panel_in_place 20 || fail "the gesture panel did not come in"
click_centre gesture.spotlight
wait_until '[ "$(grep -c "^key 16777265" "$work/picture.out")" -gt "$keys_before" ]' 100 || fail "the gesture did not reach the host"
echo "ok gesture"

# 6. The controller's clipboard reaches the host's.
printf 'e2e clipboard %s' "$$" | DISPLAY=$ctl xclip -selection clipboard -i
host_clipboard() { [ "$(DISPLAY=$host timeout 2 xclip -selection clipboard -o 2>/dev/null)" = "e2e clipboard $$" ]; }
wait_until host_clipboard 100 || fail "clipboard"
echo "ok clipboard"

# 7. Disconnect in the toolbar ends both sides (the pointer in the top band shows the toolbar; it
#    moves down into place, 12 below the stage's top, as it fades in, and is clicked once there).
toolbar_in_place() {
  local x y w h
  DISPLAY=$ctl xdotool mousemove $((sx + 40)) $((sy + 20 + RANDOM % 10))
  dump
  read -r x y w h < <(geometry sessionToolbar)
  [ -n "$(geometry disconnectButton)" ] && [ "${y:-}" = $((sy + 12)) ]
}
wait_until toolbar_in_place 20 || fail "the toolbar did not show"
click_centre disconnectButton
wait_line "$work/controller.out" '^session view closed' 100 || fail "the controller did not end the session"
wait_line "$work/host.out" '"property":"phase","value":"closed' 100 || fail "the host did not end the session"
echo "ok disconnect"
echo quit >&5
echo quit >&4
