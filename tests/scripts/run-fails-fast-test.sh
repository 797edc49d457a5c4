#!/usr/bin/env bash
# scripts/run.sh when a process it started fails: the run ends at once, naming the process and
# printing its own words, instead of waiting for a time-out, and leaves nothing behind. Two real
# failures, each induced by a stand-in that runs the real program with one thing changed:
#   - the host application, given runtime and cache folders it must refuse, ends with its own
#     sentence (the development application's stand-in in a copy of the build folder's layout);
#   - dbus-daemon, told to listen where no socket can be made, cannot start the first private bus
#     (a stand-in first on PATH).
# Usage: run-fails-fast-test.sh REPO BUILD-DIR
set -u
repo=$1
build=$(cd "$2" && pwd)
root=$(mktemp -d /tmp/run-fails-fast.XXXXXX)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }

# A build folder whose development application refuses to start: /proc is not an owner-only
# runtime folder and no cache folder can be made in it.
failing_build=$root/build
for tool in tools/tamberlowen-test-service/tamberlowen-test-service tools/fh-identity/fh-identity \
  tools/fh-testpicture/fh-testpicture tools/fh-grab/fh-grab; do
  mkdir -p "$failing_build/${tool%/*}"
  ln -s "$build/$tool" "$failing_build/$tool"
done
app=apps/macos/Sources/FarHand/tamberlowen-dev
mkdir -p "$failing_build/${app%/*}"
printf '#!/bin/sh\nexec env XDG_RUNTIME_DIR=/proc XDG_CACHE_HOME=/proc/tamberlowen-none "%s" "$@"\n' "$build/$app" \
  >"$failing_build/$app"
chmod +x "$failing_build/$app"

# A dbus-daemon that cannot listen: the real one, its address a path no socket can have.
fake_bin=$root/bin
mkdir -p "$fake_bin"
printf '#!/bin/sh\nexec "%s" "$@" --address=unix:path=/proc/tamberlowen-none/bus\n' "$(command -v dbus-daemon)" \
  >"$fake_bin/dbus-daemon"
chmod +x "$fake_bin/dbus-daemon"

cases=(
  # name|build folder|PATH first|the FAIL line|a line of the process's own words (grep)
  "host application|$failing_build||FAIL: the host application ended early, with exit status 1|^Tamberlowen cannot start: it found no private folder for the lock that keeps it running only once. (XDG_RUNTIME_DIR refused: /proc is not owner-only"
  "dbus-daemon|$build|$fake_bin|FAIL: dbus-daemon did not start the private session bus:|Failed to start message bus: .*/proc/tamberlowen-none/bus"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r case use_build path_first fail_line words <<<"$entry"
  tmp=$root/tmp-${case// /-}
  run=$root/run
  mkdir -p "$tmp"
  mkdir -p -m 700 "$run"
  out=$root/out
  (unset DISPLAY; cd "$repo" && PATH=${path_first:+$path_first:}$PATH TMPDIR=$tmp XDG_RUNTIME_DIR=$run \
    TAMBERLOWEN_BUILD_DIR="$use_build" RUN_SKIP_BUILD=1 RUN_SECONDS=1 timeout 170 bash scripts/run.sh) >"$out" 2>&1
  status=$?
  echo "=== $case (exit status $status)"
  cat "$out"
  [ "$status" = 1 ] || fail "run.sh exited with $status, not 1"
  # The one failure is the process's, not a wait that ran out.
  fails=$(grep '^FAIL: ' "$out")
  [ "$(grep -c '^FAIL: ' "$out")" = 1 ] || fail "run.sh said more or less than one failure: $fails"
  [[ "$fails" == "$fail_line"* ]] || fail "run.sh did not say \"$fail_line\""
  grep -q "$words" "$out" || fail "the process's own words are missing"
  grep -q 'QLocalServer' "$out" && fail "the application left it to the socket library to say"
  # Everything it started is gone with its folders.
  left=$(find "$tmp" "$run" -mindepth 1 -maxdepth 1)
  [ -z "$left" ] || fail "run.sh left $left behind"
done
[ "$failures" = 0 ] || exit 1
echo "ok"
