#!/usr/bin/env bash
# scripts/run.sh without a display: it prints both screenshot paths, the controller's video area
# shows the host's test picture (the block check on the controller's screenshot), and it stops
# within STOP-LIMIT-MS (3000 unless given) of "time is up".
# Usage: run-headless-test.sh REPO BUILD-DIR [STOP-LIMIT-MS]
set -u
repo=$1
build=$2
stop_limit_ms=${3:-3000}
out=$(mktemp)
trap 'rm -f "$out" "$out.stamped"' EXIT
# Each line of its output is stamped with the moment it arrived, to time the stop.
(unset DISPLAY; cd "$repo" && TAMBERLOWEN_BUILD_DIR="$build" RUN_SKIP_BUILD=1 RUN_SECONDS=1 timeout 170 bash scripts/run.sh) 2>&1 |
  while IFS= read -r line; do printf '%s %s\n' "${EPOCHREALTIME/./}" "$line"; done >"$out.stamped"
status=${PIPESTATUS[0]}
ended_at=${EPOCHREALTIME/./}
cut -d' ' -f2- "$out.stamped" >"$out"
cat "$out"
# Everything it started stops together: it returns within the limit of "time is up".
up_at=$(sed -n 's/^\([0-9]*\) == time is up, stopping$/\1/p' "$out.stamped")
rm -f "$out.stamped"
[ -n "$up_at" ] || { echo "FAIL: run.sh did not say that time is up"; exit 1; }
stop_ms=$(((ended_at - up_at) / 1000))
echo "== stopped $stop_ms ms after time was up"
[ "$stop_ms" -lt "$stop_limit_ms" ] || { echo "FAIL: run.sh took $stop_ms ms to stop (at most $stop_limit_ms)"; exit 1; }
host=$(sed -n 's/^screenshot host: //p' "$out")
controller=$(sed -n 's/^screenshot controller: //p' "$out")
[ "$status" = 0 ] || { echo "FAIL: run.sh exited with $status"; exit 1; }
[ -s "$host" ] && [ -s "$controller" ] || { echo "FAIL: no screenshots"; exit 1; }
# Every block the check could see matched (a block under the toolbar or the pointer is left out).
grep -Eq "shows the test picture: match ([6-8])/\1$" "$out" || { echo "FAIL: the video area does not show the picture"; exit 1; }
"$build/tools/fh-testpicture/fh-testpicture" check "$host" 0 0 1280 720 --fit 1280 720 | tail -n 1 ||
  { echo "FAIL: the host's screenshot does not show the picture"; exit 1; }
rm -rf "$(dirname "$host")"
