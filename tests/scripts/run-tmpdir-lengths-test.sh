#!/usr/bin/env bash
# scripts/run.sh without a display, as a new user runs it, with temporary folders of many lengths:
# each run goes live ("live after N.N s"), ends well, and leaves nothing behind but its screenshots,
# neither in $TMPDIR nor in $XDG_RUNTIME_DIR. The last run has no XDG_RUNTIME_DIR at all (the
# sockets' folder is then made in /tmp).
# Usage: run-tmpdir-lengths-test.sh REPO BUILD-DIR [LENGTH...] (default 24 25 31 45 60 80 120)
set -u
repo=$1
build=$2
shift 2
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(24 25 31 45 60 80 120)
root=$(mktemp -d /tmp/rl.XXXXXX)
trap 'rm -rf "$root"' EXIT
run=$root/run
mkdir -p -m 700 "$run"
failures=0
last=${lengths[${#lengths[@]} - 1]}
for length in "${lengths[@]}"; do
  fail() { echo "FAIL (TMPDIR of $length characters): $*"; failures=$((failures + 1)); }
  # A folder of exactly `length` characters (16 of them the root's).
  tmp=$root/$(printf 'x%.0s' $(seq $((length - ${#root} - 1))))
  mkdir -p "$tmp"
  [ "${#tmp}" = "$length" ] || { fail "the folder is ${#tmp} characters"; continue; }
  out=$root/out
  runtime=(XDG_RUNTIME_DIR="$run")
  [ "$length" = "$last" ] && runtime=(-u XDG_RUNTIME_DIR)
  (cd "$repo" && env -u DISPLAY "${runtime[@]}" TMPDIR="$tmp" TAMBERLOWEN_BUILD_DIR="$build" RUN_SKIP_BUILD=1 \
    RUN_SECONDS=1 timeout 170 bash scripts/run.sh) >"$out" 2>&1
  status=$?
  echo "=== TMPDIR of $length characters: exit status $status"
  cat "$out"
  [ "$status" = 0 ] || fail "run.sh exited with $status"
  grep -Eq '^== live after [0-9]+\.[0-9] s' "$out" || fail "the session did not go live"
  grep -q '^== time is up, stopping$' "$out" || fail "run.sh did not run until its time was up"
  # Its screenshots are all it leaves, in TMPDIR.
  shots=$(sed -n 's/^screenshot controller: //p' "$out")
  [ -s "$shots" ] || fail "no screenshot of the controller"
  case "$shots" in "$tmp"/tamberlowen-screenshots-*) rm -rf "${shots%/*}" ;; *) fail "the screenshots are not in TMPDIR" ;; esac
  left=$(find "$tmp" "$run" -mindepth 1 -maxdepth 1)
  [ -z "$left" ] || fail "run.sh left $left behind"
done
[ "$failures" = 0 ] || exit 1
echo "ok"
