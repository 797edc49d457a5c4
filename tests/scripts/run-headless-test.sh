#!/usr/bin/env bash
# scripts/run.sh without a display: it prints both screenshot paths, the controller's video area
# shows the host's test picture (the block check on the controller's screenshot), and it stops.
# Usage: run-headless-test.sh REPO BUILD-DIR
set -u
repo=$1
build=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
(unset DISPLAY; cd "$repo" && TAMBERLOWEN_BUILD_DIR="$build" RUN_SKIP_BUILD=1 RUN_SECONDS=1 timeout 170 bash scripts/run.sh) >"$out" 2>&1
status=$?
cat "$out"
host=$(sed -n 's/^screenshot host: //p' "$out")
controller=$(sed -n 's/^screenshot controller: //p' "$out")
[ "$status" = 0 ] || { echo "FAIL: run.sh exited with $status"; exit 1; }
[ -s "$host" ] && [ -s "$controller" ] || { echo "FAIL: no screenshots"; exit 1; }
# Every block the check could see matched (a block under the toolbar or the pointer is left out).
grep -Eq "shows the test picture: match ([6-8])/\1$" "$out" || { echo "FAIL: the video area does not show the picture"; exit 1; }
"$build/tools/fh-testpicture/fh-testpicture" check "$host" 0 0 1280 720 --fit 1280 720 | tail -n 1 ||
  { echo "FAIL: the host's screenshot does not show the picture"; exit 1; }
rm -rf "$(dirname "$host")"
