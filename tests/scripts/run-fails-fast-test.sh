#!/usr/bin/env bash
# scripts/run.sh when a process it started ends early: with a temporary folder so long that neither
# application finds a folder short enough for its instance socket, both applications end at once
# with their own sentence, and run.sh fails on that, naming the application that ended and printing
# its last lines, instead of waiting for the host's window until its time-out.
# Usage: run-fails-fast-test.sh REPO BUILD-DIR
set -u
repo=$1
build=$2
root=$(mktemp -d /tmp/run-fails-fast.XXXXXX)
trap 'rm -rf "$root"' EXIT
# 45 characters: the host's runtime folder inside run.sh's work folder then has a socket path of
# 121 characters, and its own folder in the cache folder one longer still (at most 107 fit).
long=$root/$(printf 'x%.0s' $(seq $((45 - ${#root} - 1))))
mkdir -p "$long"
[ "${#long}" = 45 ] || { echo "FAIL: the temporary folder is ${#long} characters, not 45"; exit 1; }
out=$root/out
(unset DISPLAY; cd "$repo" && TMPDIR=$long TAMBERLOWEN_BUILD_DIR="$build" RUN_SKIP_BUILD=1 RUN_SECONDS=1 \
  timeout 170 bash scripts/run.sh) >"$out" 2>&1
status=$?
cat "$out"
[ "$status" = 1 ] || { echo "FAIL: run.sh exited with $status, not 1"; exit 1; }
# The first process to end is the host application (the controller starts only once the host is
# online); the failure names it, not a wait that ran out.
grep -qx 'FAIL: the host application ended early, with exit status 1' "$out" ||
  { echo "FAIL: run.sh did not say that the host application ended early"; exit 1; }
grep -q 'did not show\|did not start\|did not come online' "$out" &&
  { echo "FAIL: run.sh waited for a time-out instead"; exit 1; }
# Its last lines: the application's own sentence, with the reason.
grep -q "^Tamberlowen cannot start: it found no private folder for the lock that keeps it running only once. (XDG_RUNTIME_DIR refused: .* is too long for the instance socket in it (121 characters" "$out" ||
  { echo "FAIL: the host application's last lines are missing"; exit 1; }
grep -q 'QLocalServer' "$out" && { echo "FAIL: the application left it to the socket library to say"; exit 1; }
# Everything it started is gone with its work folder.
[ -z "$(ls -A "$long")" ] || { echo "FAIL: run.sh left $(ls -A "$long") behind"; exit 1; }
echo "ok"
