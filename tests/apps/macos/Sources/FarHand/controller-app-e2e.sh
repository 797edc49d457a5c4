#!/usr/bin/env bash
# The application itself (tamberlowen-dev) as a controller, with pixels: two private Xvfb displays
# (the host at 1280x720 showing the test picture, which reports the clicks and keys that reach it),
# the loopback test service, a host fh-session capturing its screen, and the application's window
# driven by xdotool like a user, aimed through the widget tree the application writes to a file.
# Checks, in order: typing the Device ID and the code into their fields and pressing Connect
# connects; the video area shows the host's colour blocks; a click lands on the host at the mapped
# pixel; with keyboard capture off nothing typed reaches the host; with it on (the chord) typed text
# does, and a combination grabbed passively on the controller's root window does not fire there;
# the toolbar's button ends capture again; a gesture row sends its keys; the controller's clipboard
# reaches the host's; the toolbar's Disconnect ends both sides.
#
# Usage: controller-app-e2e.sh BUILD-DIR. Run on private session buses (with-private-buses.sh):
# the application never reaches the user's keyring or desktop. Everything waits with bounded polls.
set -u
build=$1
work=$(mktemp -d)
pids=()
# Stops what it started, newest first, so the displays outlive their clients; a process that does
# not end on SIGTERM within five seconds is killed.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
tree="$work/tree.json"

fail() {
  echo "FAIL: $*" >&2
  for f in controller.err host.out picture.out grab.out; do echo "--- $f" >&2; tail -n 40 "$work/$f" >&2; done
  echo "--- visible widgets" >&2
  jq -r '.widgets[] | select(.visible) | "\(.objectName) \(.class) [\(.text)] \(.x),\(.y) \(.width)x\(.height)"' \
    "$tree" >&2 2>/dev/null
  exit 1
}
# poll FILE PATTERN [TENTHS]: waits for a line matching PATTERN.
poll() {
  for _ in $(seq "${3:-200}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# widget NAME: "X Y W H" (screen pixels) of the first visible widget so named, or nothing.
widget() {
  jq -r --arg name "$1" \
    'first(.widgets[] | select(.objectName == $name and .visible)) | "\(.x) \(.y) \(.width) \(.height)"' \
    "$tree" 2>/dev/null
}
# field NAME KEY: one value of the first visible widget so named.
field() {
  jq -r --arg name "$1" --arg key "$2" 'first(.widgets[] | select(.objectName == $name and .visible)) | .[$key]' \
    "$tree" 2>/dev/null
}
# await WIDGET-CONDITION [TENTHS]: waits until the shell condition holds (the tree is rewritten
# within a quarter second of any change).
await() {
  for _ in $(seq "${2:-200}"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
shown() { [ -n "$(widget "$1")" ]; }
click_centre() {  # NAME
  local x y w h
  read -r x y w h < <(widget "$1")
  [ -n "${h:-}" ] || fail "no visible widget $1"
  DISPLAY=$ctl xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

started_display=""
start_xvfb() {
  local fifo="$work/displayfd-$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$2x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  pids+=("$!")
  local display=""
  read -r -t 20 display <"$fifo" || true
  [ -n "$display" ] || fail "Xvfb did not start"
  started_display=":$display"
}

"$build/tools/tamberlowen-test-service/tamberlowen-test-service" --print-port >"$work/service.out" 2>/dev/null &
pids+=("$!")
poll "$work/service.out" . 100 || fail "no test service"
api="http://127.0.0.1:$(head -n1 "$work/service.out")"

start_xvfb host 1280x720
host=$started_display
start_xvfb controller 1280x800
ctl=$started_display

DISPLAY=$host QT_QPA_PLATFORM=xcb "$build/tools/fh-testpicture/fh-testpicture" show --report >"$work/picture.out" 2>&1 &
pids+=("$!")
poll "$work/picture.out" '^ready' || fail "no test picture"
DISPLAY=$ctl "$build/tools/fh-testpicture/fh-testpicture" grab-key >"$work/grab.out" 2>&1 &
pids+=("$!")
poll "$work/grab.out" '^grabbed' || fail "no passive grab"

mkfifo "$work/host.in"
mkdir -m 700 "$work/host-identity"
DISPLAY=$host "$build/tools/fh-session/fh-session" --api "$api" --pin-loopback --role host --unattended \
  --capture screen --folder "$work/host-identity" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
pids+=("$!")
exec 4>"$work/host.in"

# The application in the controller role on its own folders: a development identity folder,
# loopback ICE and the widget tree in a file. Nothing connects by itself: the test types.
mkdir -p "$XDG_CONFIG_HOME/FarHand"
printf '[General]\nfh.role=controller\n' >"$XDG_CONFIG_HOME/FarHand/FarHand.ini"
mkdir -m 700 "$work/controller-identity"
DISPLAY=$ctl QT_QPA_PLATFORM=xcb TOLVANE_API_BASE_URL="$api" TOLVANE_DEV_IDENTITY_DIR="$work/controller-identity" \
  TOLVANE_DEV_LOOPBACK_ICE=1 TOLVANE_DEV_WIDGET_TREE="$tree" \
  "$build/apps/macos/Sources/FarHand/tamberlowen-dev" >"$work/controller.out" 2>"$work/controller.err" &
app=$!
pids+=("$app")

poll "$work/host.out" '"authenticated"' || fail "host not on the service"
echo print-device-id >&4
echo print-access-code >&4
poll "$work/host.out" '"accessCode"' || fail "no host code"
device_id=$(grep -o '"deviceID":"[0-9]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
code=$(grep -o '"accessCode":"[^"]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
# The status pill says "Ready" once the controller is on the service (it carries its words as its
# accessible name).
ready() { [ "$(field sessionStatusPill text)" = Ready ] || [ "$(field sessionStatusPill accessibleName)" = Ready ]; }
await ready 300 || fail "the controller is not on the service"

# 1. Type the Device ID and the code (lower case, spaces for dashes) into their fields, press Connect.
click_centre deviceIDEdit
DISPLAY=$ctl xdotool type --delay 20 "${device_id:0:3} ${device_id:3:3} ${device_id:6:3}"
click_centre accessCodeEdit
DISPLAY=$ctl xdotool type --delay 20 "$(echo "$code" | tr 'A-Z' 'a-z' | tr '-' ' ')"
await '[ "$(field connectButton enabled)" = true ]' 50 || fail "Connect did not enable for the typed Device ID and code"
click_centre connectButton
await 'shown remoteScreen && ! shown waitingCard' 300 || fail "the picture did not arrive"
echo "ok connected"

# 2. The video area shows the colour blocks (two grabs in a row agree).
read -r sx sy sw sh < <(widget remoteScreen)
top=$(field remoteScreen window)
read -r wx wy _ _ < <(widget "$top")
window=$(field "$top" windowId)
[ -n "$window" ] && [ "$window" != null ] || fail "no window id for $top"
agreed=0
for _ in $(seq 60); do
  DISPLAY=$ctl "$build/tools/fh-grab/fh-grab" --window "$window" "$work/controller.png" >/dev/null
  if "$build/tools/fh-testpicture/fh-testpicture" check "$work/controller.png" $((sx - wx)) $((sy - wy)) "$sw" "$sh" \
    --fit 1280 720 --exclude "0,0,$sw,80" --exclude "$((sw - 120)),$((sh - 120)),120,120" >"$work/check.out"; then
    agreed=$((agreed + 1))
    [ "$agreed" -ge 2 ] && break
  else
    agreed=0
  fi
  sleep 0.2
done
[ "$agreed" -ge 2 ] || { cat "$work/check.out" >&2; fail "the test picture is not in the video area"; }
echo "ok picture: $(tail -n1 "$work/check.out")"

# 3. A click on the picture lands on the host at the mapped pixel: host (400, 300).
scale=$(awk -v w="$sw" -v h="$sh" 'BEGIN {s = w / 1280; if (h / 720 < s) s = h / 720; print s}')
read -r px py < <(awk -v sx="$sx" -v sy="$sy" -v sw="$sw" -v sh="$sh" -v s="$scale" \
  'BEGIN {ox = sx + (sw - 1280 * s) / 2; oy = sy + (sh - 720 * s) / 2; printf "%d %d\n", ox + 400.5 * s, oy + 300.5 * s}')
DISPLAY=$ctl xdotool mousemove "$px" "$py" click 1
poll "$work/picture.out" '^release 1 ' 100 || fail "the click did not reach the host"
read -r _ _ hx hy < <(grep -m1 '^press 1 ' "$work/picture.out")
awk -v x="$hx" -v y="$hy" -v s="$scale" 'BEGIN {t = 1 / s + 1; exit !((x - 400) ^ 2 <= t * t && (y - 300) ^ 2 <= t * t)}' ||
  fail "the click landed at $hx,$hy instead of 400,300"
echo "ok click at host $hx,$hy"

# 4. Capture off: typing stays local. Then capture on (the chord): typing reaches the host, and the
#    passive grab on the controller's root window does not fire. The toolbar's button ends it.
DISPLAY=$ctl xdotool type --delay 20 "nope"
DISPLAY=$ctl xdotool key ctrl+alt+super+k
await 'shown keyboardCaptureFrame' 100 || fail "keyboard capture did not start"
DISPLAY=$ctl xdotool key super+g
DISPLAY=$ctl xdotool type --delay 20 "yes"
poll "$work/picture.out" '^typed .*yes' 100 || fail "typed text did not reach the host"
grep -q 'nope' "$work/picture.out" && fail "text typed without capture reached the host"
grep -q '^fired' "$work/grab.out" && fail "the passive grab fired during capture"
grep -q '^key 71' "$work/picture.out" || fail "Super+G did not reach the host"
echo "ok keyboard capture: $(grep '^typed' "$work/picture.out" | tail -n1)"

# The pointer in the top band shows the toolbar; its capture button ends capture.
show_toolbar() {
  for _ in $(seq 20); do
    DISPLAY=$ctl xdotool mousemove $((sx + 40)) $((sy + 20 + RANDOM % 10))
    await 'shown disconnectButton' 5 && return 0
  done
  fail "the toolbar did not show"
}
show_toolbar
click_centre keyboardCaptureToggle
await '! shown keyboardCaptureFrame' 100 || fail "the toolbar's button did not end keyboard capture"
DISPLAY=$ctl xdotool mousemove "$px" "$py"
DISPLAY=$ctl xdotool type --delay 20 "nah"
DISPLAY=$ctl xdotool key super+g
poll "$work/grab.out" '^fired' 100 || fail "the passive grab does not work after capture"
grep -q 'nah' "$work/picture.out" && fail "text typed after capture reached the host"
echo "ok capture off again: typing stays local, the root window's grab fires"

# 5. A gesture row sends its keys: Spotlight is Super+Space (Qt key 32 on the host).
keys_before=$(grep -c '^key 32' "$work/picture.out")
click_centre gesturePaletteButton
await 'shown gesture.spotlight' 50 || fail "the gesture palette did not open"
click_centre gesture.spotlight
for _ in $(seq 100); do [ "$(grep -c '^key 32' "$work/picture.out")" -gt "$keys_before" ] && break; sleep 0.1; done
[ "$(grep -c '^key 32' "$work/picture.out")" -gt "$keys_before" ] || fail "the gesture did not reach the host"
echo "ok gesture"

# 6. The controller's clipboard reaches the host's.
# xclip serves the selection in the foreground (-quiet), so it is stopped with the rest.
printf 'e2e clipboard %s' "$$" | DISPLAY=$ctl xclip -selection clipboard -i -quiet >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  [ "$(DISPLAY=$host timeout 2 xclip -selection clipboard -o 2>/dev/null)" = "e2e clipboard $$" ] && break
  sleep 0.1
done
[ "$(DISPLAY=$host timeout 2 xclip -selection clipboard -o 2>/dev/null)" = "e2e clipboard $$" ] || fail "clipboard"
echo "ok clipboard"

# 7. Disconnect in the toolbar ends both sides: the host's session closes and the application is
#    back on its connect screen, still running.
show_toolbar
click_centre disconnectButton
poll "$work/host.out" '"property":"phase","value":"closed' 100 || fail "the host did not end the session"
await '! shown remoteScreen && shown connectButton' 100 || fail "the controller did not end the session"
kill -0 "$app" 2>/dev/null || fail "the application quit on Disconnect"
echo "ok disconnect"
echo quit >&4
