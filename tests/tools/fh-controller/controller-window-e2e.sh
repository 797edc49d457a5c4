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
# Usage: controller-window-e2e.sh BUILD-DIR. Everything waits with bounded polls.
set -u
build=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY

fail() {
  echo "FAIL: $*" >&2
  for f in controller.out host.out picture.out grab.out; do echo "--- $f" >&2; grep -v "^widget" "$work/$f" >&2; done
  echo "--- last widget dump" >&2; tac "$work/controller.out" | awk "/^end dump/ {n++} n == 2 {exit} {print}" | tac >&2
  exit 1
}
# poll FILE PATTERN [TENTHS]: waits for a line matching PATTERN.
poll() {
  for _ in $(seq "${3:-200}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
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

mkfifo "$work/host.in" "$work/controller.in"
mkdir -m 700 "$work/host-identity"
DISPLAY=$host "$build/tools/fh-session/fh-session" --api "$api" --pin-loopback --role host --unattended \
  --capture screen --folder "$work/host-identity" <"$work/host.in" >"$work/host.out" 2>"$work/host.err" &
pids+=("$!")
exec 4>"$work/host.in"
DISPLAY=$ctl "$build/tools/fh-controller/fh-controller" --api "$api" --pin-loopback --size 1024x700 \
  <"$work/controller.in" >"$work/controller.out" 2>"$work/controller.err" &
pids+=("$!")
exec 5>"$work/controller.in"

poll "$work/host.out" '"authenticated"' || fail "host not on the service"
echo print-device-id >&4
echo print-access-code >&4
poll "$work/host.out" '"accessCode"' || fail "no host code"
device_id=$(grep -o '"deviceID":"[0-9]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
code=$(grep -o '"accessCode":"[^"]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)
poll "$work/controller.out" '^signaling ready' || fail "controller not on the service"

dumps=0
# geometry NAME: "X Y W H" of the named widget in the controller's newest widget dump.
dump() {
  dumps=$((dumps + 1))
  echo dump >&5
  poll "$work/controller.out" '^end dump' 50 || fail "no widget dump"
  for _ in $(seq 50); do [ "$(grep -c '^end dump' "$work/controller.out")" -ge "$dumps" ] && break; sleep 0.1; done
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
poll "$work/controller.out" '^video ' 300 || fail "the picture did not arrive"
echo "ok connected: $(grep -m1 '^video ' "$work/controller.out")"

# 2. The video area shows the colour blocks (two grabs in a row agree).
dump
read -r sx sy sw sh < <(geometry remoteScreen)
read -r wx wy _ _ < <(geometry mainWindow)
window=$(grep -m1 '^window ' "$work/controller.out" | cut -d' ' -f2)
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

# 4. Capture off: typing stays local. Then capture on: typing reaches the host, and the passive
#    grab on the controller's root window does not fire.
DISPLAY=$ctl xdotool type --delay 20 "nope"
DISPLAY=$ctl xdotool key ctrl+alt+super+k
poll "$work/controller.out" '^keyboard capture on' 100 || fail "keyboard capture did not start"
DISPLAY=$ctl xdotool key super+g
DISPLAY=$ctl xdotool type --delay 20 "yes"
poll "$work/picture.out" '^typed .*yes' 100 || fail "typed text did not reach the host"
grep -q 'nope' "$work/picture.out" && fail "text typed without capture reached the host"
grep -q '^fired' "$work/grab.out" && fail "the passive grab fired during capture"
grep -q '^key 71' "$work/picture.out" || fail "Super+G did not reach the host"
echo "ok keyboard capture: $(grep '^typed' "$work/picture.out" | tail -n1)"
DISPLAY=$ctl xdotool key ctrl+alt+super+k
poll "$work/controller.out" '^keyboard capture off' 100 || fail "the chord did not end keyboard capture"
DISPLAY=$ctl xdotool key super+g
poll "$work/grab.out" '^fired' 100 || fail "the passive grab does not work at all"
echo "ok the root window's grab fires only without capture"

# 5. A gesture row sends its keys: Spotlight is Super+Space (Qt key 32 on the host).
keys_before=$(grep -c '^key 32' "$work/picture.out")
dump
click_centre gesturePaletteButton
dump
click_centre gesture.spotlight
for _ in $(seq 100); do [ "$(grep -c '^key 32' "$work/picture.out")" -gt "$keys_before" ] && break; sleep 0.1; done
[ "$(grep -c '^key 32' "$work/picture.out")" -gt "$keys_before" ] || fail "the gesture did not reach the host"
echo "ok gesture"

# 6. The controller's clipboard reaches the host's.
printf 'e2e clipboard %s' "$$" | DISPLAY=$ctl xclip -selection clipboard -i
for _ in $(seq 100); do
  [ "$(DISPLAY=$host timeout 2 xclip -selection clipboard -o 2>/dev/null)" = "e2e clipboard $$" ] && break
  sleep 0.1
done
[ "$(DISPLAY=$host timeout 2 xclip -selection clipboard -o 2>/dev/null)" = "e2e clipboard $$" ] || fail "clipboard"
echo "ok clipboard"

# 7. Disconnect in the toolbar ends both sides (the pointer in the top band shows the toolbar).
shown=""
for _ in $(seq 20); do
  DISPLAY=$ctl xdotool mousemove $((sx + 40)) $((sy + 20 + RANDOM % 10))
  dump
  shown=$(geometry disconnectButton)
  [ -n "$shown" ] && break
done
[ -n "$shown" ] || fail "the toolbar did not show"
click_centre disconnectButton
poll "$work/controller.out" '^session view closed' 100 || fail "the controller did not end the session"
poll "$work/host.out" '"property":"phase","value":"closed' 100 || fail "the host did not end the session"
echo "ok disconnect"
echo quit >&5
echo quit >&4
