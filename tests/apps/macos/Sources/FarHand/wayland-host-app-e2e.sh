#!/usr/bin/env bash
# The application itself (tamberlowen-dev) as a host on a Wayland session, with pixels: it runs as
# a Wayland client of the private headless desktop of with-headless-wayland.sh (mutter, PipeWire,
# the desktop portal with the test backend answering the system's permission dialog) and shares
# that screen through the portal; a controller fh-session on a private Xvfb display (with-xvfb.sh)
# connects through the loopback test service. A full-screen red window stands on the host's
# screen. Checks: the host's "Screen sharing" card names the portal and its permission notice; the
# controller's picture is the red window; the card then says the screen is being shared.
#
# Usage: wayland-host-app-e2e.sh BUILD-DIR, inside with-headless-wayland.sh --test-portal ... and
# with-xvfb.sh (DISPLAY is the controller's display; the host never sees it). Bounded polls only.
set -u
build=$1
work=$(mktemp -d)
pids=()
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
ctl=${DISPLAY:?runs under with-xvfb.sh}
[ -n "${WAYLAND_DISPLAY:-}" ] || { echo "FAIL: runs under with-headless-wayland.sh" >&2; exit 1; }
tree="$work/tree.json"

fail() {
  echo "FAIL: $*" >&2
  for f in app.err controller.out probe.out; do echo "--- $f" >&2; tail -n 40 "$work/$f" >&2; done
  echo "--- visible widgets" >&2
  jq -r '.widgets[] | select(.visible) | "\(.objectName) \(.class) [\(.text)]"' "$tree" >&2 2>/dev/null
  exit 1
}
# poll FILE PATTERN [TENTHS]: waits for a line matching PATTERN.
poll() {
  for _ in $(seq "${3:-200}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# field NAME KEY: one value of the first visible widget so named in the application's widget tree.
field() {
  jq -r --arg name "$1" --arg key "$2" 'first(.widgets[] | select(.objectName == $name and .visible)) | .[$key]' \
    "$tree" 2>/dev/null
}
await() {
  for _ in $(seq "${2:-200}"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

"$build/tools/tamberlowen-test-service/tamberlowen-test-service" --print-port >"$work/service.out" 2>/dev/null &
pids+=("$!")
poll "$work/service.out" . 100 || fail "no test service"
api="http://127.0.0.1:$(head -n1 "$work/service.out")"

# The host's identity, made ahead so the test knows its access code, with unattended access on
# (nobody answers the application's own consent prompt). The service may assign another Device ID:
# that one is read from the host's screen.
mkdir -m 700 "$work/host-identity"
"$build/tools/fh-identity/fh-identity" --folder "$work/host-identity" --print-access-code >"$work/identity.out" ||
  fail "no host identity"
code=$(sed -n 's/^accessCode=//p' "$work/identity.out")
(umask 077 && printf '{"unattendedAccess":true}' >"$work/host-identity/host-settings.json")

# The application in the host role (the default) as a Wayland client; no X display at all.
env -u DISPLAY QT_QPA_PLATFORM=wayland TOLVANE_API_BASE_URL="$api" TOLVANE_DEV_IDENTITY_DIR="$work/host-identity" \
  TOLVANE_DEV_LOOPBACK_ICE=1 TOLVANE_DEV_WIDGET_TREE="$tree" FH_DEBUG=1 \
  "$build/apps/macos/Sources/FarHand/tamberlowen-dev" >"$work/app.out" 2>"$work/app.err" &
pids+=("$!")
await '[ "$(field screenSharingBackend text)" = "Sharing uses Wayland (desktop portal)." ]' 300 ||
  fail "the screen-sharing card does not name the portal"
[ "$(field screenSharingPermissionNotice text)" = "The system asks for permission to share this computer's screen and to control it when a session starts." ] ||
  fail "no permission notice on the card"
echo "ok the card names the portal"
# The Device ID on the host's screen once the host is on the service (after any reassignment).
reachable() { jq -e '[.widgets[] | select(.visible and (.text | startswith("This computer is reachable.")))] | length > 0' \
  "$tree" >/dev/null 2>&1; }
await reachable 300 || fail "the host is not on the service"
device_id_shown() {
  device_id=$(jq -r 'first(.widgets[] | select(.visible and (.text | test("^[0-9]{3} [0-9]{3} [0-9]{3}$"))) | .text)' \
    "$tree" 2>/dev/null | tr -d ' ')
  [ "${#device_id}" -eq 9 ]
}
await device_id_shown 300 || fail "no Device ID on the host's screen"

# A red window over everything on the host's screen.
mkfifo "$work/probe.in"
env -u DISPLAY QT_QPA_PLATFORM=wayland "$build/tests/apps/macos/Sources/Platform/Wayland/wayland_probe_window" '#ff0000' \
  <"$work/probe.in" >"$work/probe.out" 2>&1 &
pids+=("$!")
exec 5<>"$work/probe.in"  # read and write: never waits for a process that did not start
poll "$work/probe.out" '"shown"' || fail "the red window did not show"

mkfifo "$work/controller.in"
DISPLAY=$ctl "$build/tools/fh-session/fh-session" --api "$api" --pin-loopback --role controller \
  <"$work/controller.in" >"$work/controller.out" 2>"$work/controller.err" &
pids+=("$!")
exec 4<>"$work/controller.in"
poll "$work/controller.out" '"authenticated"' 300 || fail "the controller is not on the service"
echo "connect $device_id $code" >&4
poll "$work/controller.out" '"value":"live"' 300 || fail "the session did not go live"
echo "ok live"

# The controller's picture at its middle is the host's red window (full range BT.601, with the
# leeway video coding needs).
red() {
  echo "sample-remote-pixel 0.5 0.5" >&4
  sleep 0.2
  grep '"reply":"sample-remote-pixel"' "$work/controller.out" | tail -n1 | jq -e '
    (.y) as $y | (.u - 128) as $cb | (.v - 128) as $cr |
    (($y + 1.402 * $cr) > 215) and (($y - 0.344136 * $cb - 0.714136 * $cr) < 40) and (($y + 1.772 * $cb) < 40)' \
    >/dev/null 2>&1
}
await red 150 || fail "the controller's picture is not the host's red window: $(grep sample-remote-pixel "$work/controller.out" | tail -n1)"
echo "ok picture"
await '[ "$(field screenSharingPill accessibleName)" = Sharing ]' 100 || fail "the card does not say the screen is shared"
echo "ok the card says the screen is shared"
