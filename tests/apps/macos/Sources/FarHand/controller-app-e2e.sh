#!/usr/bin/env bash
# The application itself (tamberlowen-dev) as a controller, with pixels: two private Xvfb displays
# (the host at 1280x720 showing the test picture, which reports the clicks and keys that reach it),
# the loopback test service, a host fh-session capturing its screen, and the application's window
# driven by xdotool like a user, aimed through the widget tree the application writes to a file.
# Checks, in order: typing the Device ID and the code into their fields and pressing Connect
# connects; the video area shows the host's colour blocks; a click lands on the host at the mapped
# pixel; with keyboard capture off nothing typed reaches the host; with it on (the chord) typed text
# does, and a combination grabbed passively on the controller's root window does not fire there;
# the toolbar's button ends capture again; a gesture row sends its keys; a click in the open gesture
# palette's margin (outside its panel) reaches the host at the mapped pixel; the controller's clipboard
# reaches the host's; the toolbar's Disconnect ends both sides.
#
# Usage: controller-app-e2e.sh BUILD-DIR. Run on private session buses (with-private-buses.sh):
# the application never reaches the user's keyring or desktop. Everything waits with bounded polls
# (tests/support/session-lib.sh): the bounds are far above what a plain build needs, since a
# sanitized build on a busy machine can take seconds for a step that usually takes a frame.
set -u
build=$1
. "$(dirname "$0")/../../../../support/session-lib.sh"
session_begin
private_home "$work"
unset DISPLAY
tree="$work/tree.json"

session_fail_details() {
  for f in controller.err host.out picture.out grab.out; do echo "--- $f"; tail -n 40 "$work/$f"; done
  echo "--- pointer: $(DISPLAY=$ctl xdotool getmouselocation 2>&1)"
  echo "--- visible widgets"
  jq -r '.widgets[] | select(.visible) | "\(.objectName) \(.class) [\(.text)] \(.x),\(.y) \(.width)x\(.height)"' \
    "$tree" 2>/dev/null
}
fail() { session_fail "$@"; }
shown() { [ -n "$(widget "$tree" "$1")" ]; }
field() { widget_field "$tree" "$1" "$2"; }
click_centre() {  # NAME
  local x y w h
  read -r x y w h < <(widget "$tree" "$1")
  [ -n "${h:-}" ] || fail "no visible widget $1"
  DISPLAY=$ctl xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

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

mkfifo "$work/host.in"
mkdir -m 700 "$work/host-identity"
DISPLAY=$host "$build/tools/fh-session/fh-session" --api "$api" --pin-loopback --role host --unattended \
  --capture screen --folder "$work/host-identity" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
track_pid "$!"
exec 4<>"$work/host.in"  # read and write: never waits for a host that did not start

# The application in the controller role on its own folders: a development identity folder,
# loopback ICE and the widget tree in a file. Nothing connects by itself: the test types. Its
# diagnostics (FH_DEBUG=1, secrets redacted) are in the details of a failure.
mkdir -p "$XDG_CONFIG_HOME/FarHand"
printf '[General]\nfh.role=controller\n' >"$XDG_CONFIG_HOME/FarHand/FarHand.ini"
mkdir -m 700 "$work/controller-identity"
DISPLAY=$ctl QT_QPA_PLATFORM=xcb FH_DEBUG=1 TOLVANE_API_BASE_URL="$api" TOLVANE_DEV_IDENTITY_DIR="$work/controller-identity" \
  TOLVANE_DEV_LOOPBACK_ICE=1 TOLVANE_DEV_WIDGET_TREE="$tree" \
  "$build/apps/macos/Sources/FarHand/tamberlowen-dev" >"$work/controller.out" 2>"$work/controller.err" &
app=$!
track_pid "$app"

wait_line "$work/host.out" '"authenticated"' || fail "host not on the service"
echo print-device-id >&4
echo print-access-code >&4
wait_line "$work/host.out" '"accessCode"' || fail "no host code"
host_credentials "$work/host.out" || fail "no host Device ID or code"
# The status pill says "Ready" once the controller is on the service.
ready() { [ "$(field sessionStatusPill text)" = Ready ]; }
wait_until ready 300 || fail "the controller is not on the service"

# 1. Type the Device ID and the code (lower case, spaces for dashes) into their fields, press Connect.
click_centre deviceIDEdit
DISPLAY=$ctl xdotool type --delay 20 "${device_id:0:3} ${device_id:3:3} ${device_id:6:3}"
click_centre accessCodeEdit
DISPLAY=$ctl xdotool type --delay 20 "$(echo "$code" | tr 'A-Z' 'a-z' | tr '-' ' ')"
wait_until '[ "$(field connectButton enabled)" = true ]' 200 || fail "Connect did not enable for the typed Device ID and code"
click_centre connectButton
wait_until 'shown remoteScreen && ! shown waitingCard' 300 || fail "the picture did not arrive"
echo "ok connected"

# 2. The video area shows the colour blocks (two grabs in a row agree).
read -r sx sy sw sh < <(widget "$tree" remoteScreen)
top=$(field remoteScreen window)
read -r wx wy _ _ < <(widget "$tree" "$top")
window=$(field "$top" windowId)
[ -n "$window" ] && [ "$window" != null ] || fail "no window id for $top"
picture_settled "$build" "$ctl" "$window" "$work/controller.png" $((sx - wx)) $((sy - wy)) "$sw" "$sh" ||
  { cat "$work/check.out" >&2; fail "the test picture is not in the video area"; }
echo "ok picture: $(tail -n1 "$work/check.out")"

# 3. A click on the picture lands on the host at the mapped pixel: host (400, 300).
landed=$(click_reaches_host "$ctl" "$sx" "$sy" "$sw" "$sh" "$work/picture.out") || fail "the click went astray"
echo "ok click at host ${landed/ /,}"

# 4. Capture off: typing stays local. Then capture on (the chord): typing reaches the host, and the
#    passive grab on the controller's root window does not fire. The toolbar's button ends it.
DISPLAY=$ctl xdotool type --delay 20 "nope"
DISPLAY=$ctl xdotool key ctrl+alt+super+k
wait_until 'shown keyboardCaptureFrame' 300 || fail "keyboard capture did not start"
DISPLAY=$ctl xdotool key super+g
DISPLAY=$ctl xdotool type --delay 20 "yes"
wait_line "$work/picture.out" '^typed .*yes' 300 || fail "typed text did not reach the host"
grep -q 'nope' "$work/picture.out" && fail "text typed without capture reached the host"
grep -q '^fired' "$work/grab.out" && fail "the passive grab fired during capture"
grep -q '^key 71' "$work/picture.out" || fail "Super+G did not reach the host"
echo "ok keyboard capture: $(grep '^typed' "$work/picture.out" | tail -n1)"

# The pointer in the top band shows the toolbar; its capture button ends capture. The toolbar
# moves down into place as it fades in: it is clicked once it is there (12 below the stage's top).
toolbar_in_place() {
  local x y w h
  read -r x y w h < <(widget "$tree" sessionToolbar)
  [ -n "${y:-}" ] && [ "$y" = $((sy + 12)) ]
}
show_toolbar() {
  for _ in $(seq 20); do
    DISPLAY=$ctl xdotool mousemove $((sx + 40)) $((sy + 20 + RANDOM % 10))
    wait_until 'shown disconnectButton && toolbar_in_place' 10 && return 0
  done
  fail "the toolbar did not show"
}
show_toolbar
click_centre keyboardCaptureToggle
wait_until '! shown keyboardCaptureFrame' 300 || fail "the toolbar's button did not end keyboard capture"
DISPLAY=$ctl xdotool mousemove $((sx + sw / 2)) $((sy + sh / 2))
DISPLAY=$ctl xdotool type --delay 20 "nah"
DISPLAY=$ctl xdotool key super+g
wait_line "$work/grab.out" '^fired' 300 || fail "the passive grab does not work after capture"
grep -q 'nah' "$work/picture.out" && fail "text typed after capture reached the host"
echo "ok capture off again: typing stays local, the root window's grab fires"

# 5. A gesture row sends its keys: Run a Command is Alt+F2 (Qt key 16777265 on the host).
keys_before=$(grep -c '^key 16777265' "$work/picture.out")
click_centre gesturePaletteButton
# The panel moves in from the trailing edge: its rows are clicked once it rests 16 from the edge.
panel_in_place() {
  local x y w h
  read -r x y w h < <(widget "$tree" gesturePanel)
  [ -n "${w:-}" ] && [ $((x + w)) = $((sx + sw - 16)) ]
}
wait_until 'shown gesture.spotlight && panel_in_place' 200 || fail "the gesture palette did not open"
click_centre gesture.spotlight
wait_until '[ "$(grep -c "^key 16777265" "$work/picture.out")" -gt "$keys_before" ]' 300 || fail "the gesture did not reach the host"
echo "ok gesture"

# 5b. The palette's margin belongs to the remote screen: a click 8 px inside the open palette's
#     top-left corner (above and beside the panel) and one 8 px inside its bottom-left corner (beside
#     the round button) each land on the host at the mapped pixel.
read -r gx gy gw gh < <(widget "$tree" gesturePalette)
read -r qx qy _ qh < <(widget "$tree" gesturePanel)
read -r bx _ _ _ < <(widget "$tree" gesturePaletteButton)
[ -n "${gh:-}" ] && [ -n "${qh:-}" ] && [ -n "${bx:-}" ] || fail "no gesture palette, panel or button in the widget tree"
click_in_margin() {  # X Y
  landed=$(click_reaches_host "$ctl" "$sx" "$sy" "$sw" "$sh" "$work/picture.out" "$1" "$2") ||
    fail "a click in the gesture palette's margin went astray"
  echo "ok click in the palette's margin at host ${landed/ /,}"
}
[ $((gx + 8)) -lt "$qx" ] && [ $((gy + 8)) -lt "$qy" ] || fail "the palette's top-left corner is not margin"
click_in_margin $((gx + 8)) $((gy + 8))
[ $((gx + 8)) -lt "$bx" ] && [ $((gy + gh - 8)) -gt $((qy + qh)) ] || fail "the palette's bottom-left corner is not margin"
click_in_margin $((gx + 8)) $((gy + gh - 8))

# 6. The controller's clipboard reaches the host's.
# xclip serves the selection in the foreground (-quiet), so it is stopped with the rest.
printf 'e2e clipboard %s' "$$" | DISPLAY=$ctl xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
track_pid "$!"
host_clipboard() { [ "$(DISPLAY=$host timeout 2 xclip -selection clipboard -o 2>/dev/null)" = "e2e clipboard $$" ]; }
wait_until host_clipboard 300 || fail "clipboard"
echo "ok clipboard"

# 7. Disconnect in the toolbar ends both sides: the host's session closes and the application is
#    back on its connect screen, still running.
show_toolbar
click_centre disconnectButton
wait_line "$work/host.out" '"property":"phase","value":"closed' 300 || fail "the host did not end the session"
wait_until '! shown remoteScreen && shown connectButton' 300 || fail "the controller did not end the session"
kill -0 "$app" 2>/dev/null || fail "the application quit on Disconnect"
echo "ok disconnect"
echo quit >&4
