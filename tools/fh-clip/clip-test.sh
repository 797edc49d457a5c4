#!/usr/bin/env bash
# Drives fh-clip on the display in $DISPLAY with xclip as the copying application: a plain text is
# sent, the same text again is an echo, a text holding the access code in another spelling and one
# byte over the limit are not sent, content without text is not sent, and no text ever reaches the
# output.
set -u
tool=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/../../tests/support/wait-for.sh"

copy() {  # copies stdin to the clipboard as another client (xclip serves it in the background)
  xclip -selection clipboard "$@"
}

"$tool" --seconds 60 --code 7K3M-9QRT-2XVW >"$work/out" 2>&1 &
wait_for "$work/out" '^ready$' || exit 1

printf 'hello from xclip' | copy
wait_for "$work/out" '^send 16 bytes$' || exit 1
printf 'hello from xclip' | copy
wait_for "$work/out" '^not sent: echo$' || exit 1
printf 'the code is 7k3m.9qrt.2xvw' | copy
wait_for "$work/out" '^not sent: access code$' || exit 1
head -c 196609 /dev/zero | tr '\0' 'x' | copy
wait_for "$work/out" '^not sent: too large$' || exit 1
head -c 196608 /dev/zero | tr '\0' 'y' | copy
wait_for "$work/out" '^send 196608 bytes$' || exit 1
printf '\x89PNG' | copy -t image/png
wait_for "$work/out" '^not sent: no text$' || exit 1

status=0
grep -q -i -e 'hello' -e '7k3m' -e 'xxxx' "$work/out" && { echo "clipboard text reached the output" >&2; status=1; }
cat "$work/out"
exit $status
