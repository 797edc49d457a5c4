#!/usr/bin/env bash
# Drives fh-keycap on the display in $DISPLAY with xdotool:
# 1. while capturing, "a" is forwarded as key 0 down and up, also while another window has focus;
# 2. Control+Alt+Super+K prints escapeHatch once and ends capture;
# 3. not capturing, "b" reaches the text field.
set -u
tool=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/../../tests/support/wait-for.sh"

"$tool" --capture --seconds 40 >"$work/capture" 2>&1 &
wait_for "$work/capture" '^ready' || exit 1

# Another client's window takes the input focus; the grab still brings the keys to us.
"$tool" --seconds 40 >"$work/other" 2>&1 &
wait_for "$work/other" '^ready' || exit 1
other=$(xdotool search --sync --pid $! --name fh-keycap | head -1)
xdotool windowfocus "$other" 2>/dev/null || true

xdotool key a
wait_for "$work/capture" '^forward up 0 mods=0' || exit 1
xdotool key ctrl+alt+super+k
wait_for "$work/capture" '^escapeHatch' || exit 1
sleep 0.3

# Capture has ended: the key goes to the focused text field of the other window.
xdotool key b
wait_for "$work/other" '^text b' || exit 1

status=0
grep -q '^forward down 0 mods=0$' "$work/capture" || { echo "no key-down of a" >&2; status=1; }
[ "$(grep -c '^escapeHatch$' "$work/capture")" = 1 ] || { echo "escape hatch not once" >&2; status=1; }
grep -q '^text' "$work/capture" && { echo "a captured key reached the text field" >&2; status=1; }
grep -q '^text a' "$work/other" && { echo "a captured key reached the other window" >&2; status=1; }
grep -q '^forward down 11' "$work/capture" && { echo "b was captured after the escape hatch" >&2; status=1; }
cat "$work/capture"
exit $status
