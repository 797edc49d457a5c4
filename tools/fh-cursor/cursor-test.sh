#!/usr/bin/env bash
# Drives fh-cursor on the display in $DISPLAY: cursor-window shows themed cursors under the pointer.
# The server's own cursor reads as arrow; hand2 is pointing_hand; the busy cursor brings nothing new
# after an arrow and reads as arrow (never crosshair) after a crosshair; left_ptr after an arrow
# brings nothing new.
set -u
tool=$1
window=$2
work=$(mktemp -d)
trap 'exec 3>&-; kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/../../tests/support/wait-for.sh"

"$tool" --seconds 60 >"$work/out" 2>&1 &
wait_for "$work/out" '^shape arrow$' || exit 1

mkfifo "$work/names"
"$window" <"$work/names" >"$work/window" 2>&1 &
exec 3>"$work/names"
shown=0
show() {  # NAME: shows the cursor and gives fh-cursor time for a few polls
  echo "$1" >&3
  shown=$((shown + 1))
  wait_for "$work/window" '^shown ' $shown || exit 1
  sleep 0.5
}

show watch
show hand2
wait_for "$work/out" '^shape pointing_hand$' || exit 1
show crosshair
wait_for "$work/out" '^shape crosshair$' || exit 1
show watch
wait_for "$work/out" '^shape arrow$' 2 || exit 1
show left_ptr

expected=$'shape arrow\nshape pointing_hand\nshape crosshair\nshape arrow'
status=0
[ "$(cat "$work/out")" = "$expected" ] || { echo "unexpected lines:" >&2; status=1; }
cat "$work/out"
exit $status
