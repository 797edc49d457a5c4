#!/usr/bin/env bash
# The application (tamberlowen-dev) on both sides of a session on a computer whose GStreamer lacks
# H.264: the system's plugins with some hidden (a folder of links to every file of the system's
# plugin folder but those, and a fresh registry), two private Xvfb displays, private session
# buses and the loopback test service. Checks, in order:
#   1. A host without an H.264 encoder (x264 and openh264 hidden) shows the banner that says it
#      cannot send its screen and names the package to install, and still comes online.
#   2. A controller (every plugin) that connects to it leaves again: its connect screen says the
#      other computer could not start sharing its screen, it never shows a remote screen, and the
#      host ended the session with bye "error" before anyone was asked anything.
#   3. A controller without the H.264 decoder (libav hidden) connecting to a host with every
#      plugin says, when it starts the session, that it cannot show the other computer's screen and
#      what to install; the host never hears of a session.
# How long each took is printed (from the host's start; from the controller's start).
#
# Usage: missing-codec-app-e2e.sh BUILD-DIR. With E2E_SCREENSHOTS set to a folder, the host's and
# the controller's windows are grabbed there at each step (to look at the screens). Every wait
# polls with a bound (tests/support/session-lib.sh), far above what a plain build needs.
set -u
build=$1
. "$(dirname "$0")/../../../../support/session-lib.sh"
session_begin
private_home "$work"
unset DISPLAY GST_PLUGIN_PATH GST_PLUGIN_PATH_1_0 GST_PLUGIN_SYSTEM_PATH_1_0 GST_REGISTRY_1_0
app=$build/apps/macos/Sources/FarHand/tamberlowen-dev
session_fail_details() {
  local side
  for side in host-a controller-a host-b controller-b; do
    [ -s "$work/$side.err" ] && { echo "--- $side:"; grep -v '^DEBUG' "$work/$side.err" | tail -n 25; }
  done
  return 0
}
fail() { session_fail "$@"; }

plugins=$(pkg-config --variable=pluginsdir gstreamer-1.0 2>/dev/null)
[ -d "$plugins" ] || fail "no GStreamer plugin folder"

# gst_without NAME FILE...: sets gst_environment to the system's plugins but FILE..., in a folder
# of links, with a registry of its own.
gst_without() {
  local folder="$work/gst-$1" file hidden skip
  shift
  mkdir -p "$folder"
  for file in "$plugins"/*; do
    skip=0
    for hidden in "$@"; do [ "${file##*/}" = "$hidden" ] && skip=1; done
    [ "$skip" = 1 ] || ln -s "$file" "$folder/"
  done
  gst_environment=(GST_PLUGIN_SYSTEM_PATH="$folder" GST_REGISTRY="$folder.registry")
}
# Every plugin, with a registry of its own.
gst_all() { gst_environment=(GST_REGISTRY="$work/gst-all.registry"); }

# texts_under TREE NAME: the texts of the visible widgets below the first visible one so named,
# joined by "|".
texts_under() {
  jq -r --arg name "$2" '.widgets as $all
    | (first(range(0; $all | length) | select($all[.].objectName == $name and $all[.].visible))) as $root
    | reduce range($root + 1; $all | length) as $i ([$root];
        if (. | index($all[$i].parent)) != null then . + [$i] else . end)
    | [.[1:][] | $all[.] | select(.visible and .text != "") | .text] | join("|")' "$1" 2>/dev/null
}
# seconds_since START: seconds (one decimal) since START, an EPOCHREALTIME.
seconds_since() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'
}
# shot DISPLAY TREE NAME: the main window of that application into $E2E_SCREENSHOTS/NAME.png.
shot() {
  [ -n "${E2E_SCREENSHOTS:-}" ] || return 0
  local window
  window=$(widget_field "$2" mainWindow windowId)
  DISPLAY=$1 "$build/tools/fh-grab/fh-grab" --window "$window" "$E2E_SCREENSHOTS/$3.png" >/dev/null 2>&1 || true
}

# start_app SIDE DISPLAY [VAR=VALUE...]: the application of SIDE (its folders made by app_folders)
# on DISPLAY with gst_environment and diagnostics on; sets app_pid and app_started.
start_app() {
  local side=$1 display=$2
  shift 2
  app_env "$side" "$display"
  app_started=$EPOCHREALTIME
  env "${app_environment[@]}" "${gst_environment[@]}" FH_DEBUG=1 "$@" "$app" >"$work/$side.out" 2>"$work/$side.err" &
  app_pid=$!
  track_pid "$app_pid"
}
stop_app() {
  kill "$1" 2>/dev/null
  wait_until '! kill -0 '"$1"' 2>/dev/null' 100 || kill -9 "$1" 2>/dev/null
}

# new_host SIDE: the identity of a host with unattended access; sets code (never printed).
new_host() {
  app_folders "$1" host fh.unattendedAccess=true
  code=$("$build/tools/fh-identity/fh-identity" --folder "$work/$1/identity" --print-access-code |
    sed -n 's/^accessCode=//p')
  [ -n "$code" ] || fail "the host's identity has no access code"
}

begin_test_service "$build"
begin_xvfb host 1280x720
begin_xvfb controller 1280x800
start_private_buses
await_test_service
await_xvfb host
host_display=$started_display
await_xvfb controller
controller_display=$started_display

# 1. The host without an encoder names what is missing, and comes online all the same.
new_host host-a
gst_without no-encoder libgstx264.so libgstopenh264.so
start_app host-a "$host_display"
host_a=$app_pid
host_tree=$work/host-a/tree.json
wait_until 'widget_shown "$host_tree" videoCodecBanner' 600 || fail "the host without an encoder shows no banner"
banner_after=$(seconds_since "$app_started")
banner=$(texts_under "$host_tree" videoCodecBanner)
expected_banner="This computer cannot send its screen|GStreamer's H.264 encoder is missing. Install gstreamer1.0-plugins-ugly and open Tamberlowen again."
[ "$banner" = "$expected_banner" ] || fail "the host's banner says: $banner"
wait_until 'host_online "$host_tree"' 600 || fail "the host without an encoder did not come online"
shot "$host_display" "$host_tree" 1-host-without-encoder
echo "ok host without an encoder: banner after $banner_after s of its start"

# 2. A controller with every plugin connects to it and leaves, saying the host could not share.
app_folders controller-a controller
gst_all
start_app controller-a "$controller_display" TOLVANE_DEV_AUTO_CONNECT="$device_id:$code"
controller_a=$app_pid
controller_tree=$work/controller-a/tree.json
wait_until 'widget_shown "$controller_tree" connectErrorBanner' 600 || fail "the controller did not leave the session"
left_after=$(seconds_since "$app_started")
said=$(texts_under "$controller_tree" connectErrorBanner)
[ "$said" = "The other computer could not start sharing its screen. Check Tamberlowen on that computer." ] ||
  fail "the controller says: $said"
widget_shown "$controller_tree" remoteScreen && fail "the controller shows a remote screen"
grep -q 'remote frame painted:' "$work/controller-a.out" && fail "the controller painted a picture"
grep -q 'session_start received' "$work/host-a.err" || fail "the host heard of no session"
grep -q 'session: ended at once, this computer cannot send H.264 video (x264enc' "$work/host-a.err" ||
  fail "the host did not end the session for its missing encoder"
grep -q 'sendBye.*reason: error)' "$work/host-a.err" || fail "the host sent no bye \"error\""
widget_shown "$host_tree" videoCodecBanner || fail "the host's banner went away"
shot "$controller_display" "$controller_tree" 2-controller-left
shot "$host_display" "$host_tree" 2-host-after-session
echo "ok controller left after $left_after s of its start: $said"
stop_app "$controller_a"
stop_app "$host_a"

# 3. A controller without the decoder connecting to a host with every plugin says what to install.
new_host host-b
gst_all
start_app host-b "$host_display"
host_tree=$work/host-b/tree.json
wait_until 'host_online "$host_tree"' 600 || fail "the host with every plugin did not come online"
widget_shown "$host_tree" videoCodecBanner && fail "the host with every plugin shows the missing-codec banner"
app_folders controller-b controller
gst_without no-decoder libgstlibav.so
start_app controller-b "$controller_display" TOLVANE_DEV_AUTO_CONNECT="$device_id:$code"
controller_tree=$work/controller-b/tree.json
wait_until 'widget_shown "$controller_tree" connectErrorBanner' 600 || fail "the controller without a decoder said nothing"
said_after=$(seconds_since "$app_started")
said=$(texts_under "$controller_tree" connectErrorBanner)
expected="This computer cannot show the other computer's screen: GStreamer's H.264 decoder is missing. Install gstreamer1.0-libav and open Tamberlowen again."
[ "${said% (missing_codec)}" = "$expected" ] || fail "the controller without a decoder says: $said"
widget_shown "$controller_tree" remoteScreen && fail "the controller without a decoder shows a remote screen"
grep -q 'session_start received' "$work/host-b.err" && fail "the host heard of a session"
shot "$controller_display" "$controller_tree" 3-controller-without-decoder
echo "ok controller without a decoder: told after $said_after s of its start: $said"
