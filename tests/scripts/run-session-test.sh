#!/usr/bin/env bash
# scripts/run-session.sh with a tree built elsewhere, as the tests run it:
#   - a usage error builds nothing and names both build switches; without RUN_SKIP_BUILD it builds
#     TAMBERLOWEN_BUILD_DIR (a stand-in cmake first on PATH records what it is asked and fails);
#   - with RUN_SKIP_BUILD=1 a whole session, plain and --relay-only: the controller shows the host's
#     first frame (through the relay with --relay-only), a normal quit ends the script with status 0
#     and no "X11 connection broke" (nor Xlib's "X connection to :N broken") from either side, cmake
#     is never run, and nothing is left in HOME, TMPDIR or XDG_RUNTIME_DIR. The relay is the real
#     turnserver behind a stand-in that records its arguments: its process-id file, log and user
#     database are in the script's work folder, the log under the exact name the script reads
#     (--simple-log), and that file is there.
# Usage: run-session-test.sh REPO BUILD-DIR
set -u
repo=$1
build=$(cd "$2" && pwd)
root=$(mktemp -d /tmp/run-session.XXXXXX)
runner=""
trap '[ -n "$runner" ] && kill "$runner" 2>/dev/null; rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }

fake_bin=$root/bin
mkdir -p "$fake_bin"
printf '#!/bin/sh\necho "cmake $*" >>"%s"\nexit 1\n' "$root/cmake.log" >"$fake_bin/cmake"
real_turnserver=$(command -v turnserver || true)
if [ -n "$real_turnserver" ]; then
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\nexec "%s" "$@"\n' "$root/turnserver.args" "$real_turnserver" \
    >"$fake_bin/turnserver"
fi
chmod +x "$fake_bin"/*

# A usage error, before anything else; then a build of the folder named, without RUN_SKIP_BUILD.
case="usage error"
(cd "$repo" && PATH=$fake_bin:$PATH TAMBERLOWEN_BUILD_DIR=$build timeout 60 bash scripts/run-session.sh --bogus) \
  >"$root/out" 2>&1
status=$?
[ "$status" = 2 ] || fail "exit status $status, not 2: $(cat "$root/out")"
{ grep -q TAMBERLOWEN_BUILD_DIR "$root/out" && grep -q RUN_SKIP_BUILD "$root/out"; } ||
  fail "the usage does not name TAMBERLOWEN_BUILD_DIR and RUN_SKIP_BUILD: $(cat "$root/out")"
[ ! -s "$root/cmake.log" ] || fail "it ran $(cat "$root/cmake.log")"
case="build"
(cd "$repo" && PATH=$fake_bin:$PATH TAMBERLOWEN_BUILD_DIR=$build timeout 60 bash scripts/run-session.sh) \
  >"$root/out" 2>&1 </dev/null
status=$?
[ "$status" != 0 ] || fail "a failed build did not fail the script"
grep -q -- "^cmake --build $build " "$root/cmake.log" 2>/dev/null ||
  fail "it did not build $build: $(cat "$root/cmake.log")"
rm -f "$root/cmake.log"

# run CASE [FLAG]: one whole session, ended by quit once the controller shows the host's picture.
run() {
  case=$1
  local flag=${2:-} home=$root/home-$1 tmp=$root/tmp-$1 runtime=$root/run-$1 out=$root/out-$1 in=$root/in-$1 shown
  mkdir -p "$home" "$tmp"
  mkdir -p -m 700 "$runtime"
  mkfifo "$in"
  (
    cd "$repo" && env -u DISPLAY PATH="$fake_bin:$PATH" HOME="$home" TMPDIR="$tmp" XDG_RUNTIME_DIR="$runtime" \
      TAMBERLOWEN_BUILD_DIR="$build" RUN_SKIP_BUILD=1 timeout 170 bash scripts/run-session.sh ${flag:+"$flag"} \
      <"$in" 2>&1 | cat >"$out"
    echo "${PIPESTATUS[0]}" >"$out.status"
  ) &
  runner=$!
  exec 3<>"$in"  # read and write: never waits for a script that did not start
  shown=0
  for _ in $(seq 1200); do
    grep -q '^controller: .*"firstFrame"' "$out" 2>/dev/null && shown=1 && break
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  [ "$shown" = 1 ] || fail "the controller showed no frame"
  if [ -n "$flag" ] && [ "$shown" = 1 ]; then
    echo print-ice-path >&3
    for _ in $(seq 100); do grep -q '^controller: .*"reply":"print-ice-path"' "$out" && break; sleep 0.1; done
    grep '^controller: .*"reply":"print-ice-path"' "$out" | grep -q relay || fail "the session does not use the relay"
    check_relay_files "$tmp"
  fi
  echo quit >&3
  exec 3>&-
  wait "$runner"
  runner=""
  status=$(cat "$out.status")
  echo "=== $case (exit status $status)"
  cat "$out"
  [ "$status" = 0 ] || fail "run-session.sh exited with $status"
  # Qt's words and Xlib's for an X server that went while its client still ran.
  grep -Eq 'X11 connection broke|X connection to .* broken' "$out" && fail "an X connection broke at the end"
  grep -q '^FAIL' "$out" && fail "the script failed"
  [ ! -e "$root/cmake.log" ] || fail "it ran $(cat "$root/cmake.log")"
  local left
  left=$(find "$home" "$tmp" "$runtime" -mindepth 1 -maxdepth 1)
  [ -z "$left" ] || fail "run-session.sh left $left behind"
}

# check_relay_files TMPDIR: the relay's files are in the work folder (in TMPDIR), the log where the
# script reads it.
check_relay_files() {
  local work option value
  work=$(find "$1" -mindepth 1 -maxdepth 1 -name 'tamberlowen-session.*')
  [ -n "$work" ] || { fail "no work folder in TMPDIR"; return; }
  grep -qx -- --simple-log "$root/turnserver.args" || fail "turnserver has no --simple-log"
  for option in --pidfile --log-file --userdb; do
    value=$(sed -n "s/^$option=//p" "$root/turnserver.args")
    case "$value" in
      "$work"/*) [ -e "$value" ] || fail "turnserver's $option $value is not there" ;;
      *) fail "turnserver's $option is \"$value\", not in the work folder $work" ;;
    esac
  done
}

run plain
if [ -n "$real_turnserver" ]; then
  run relay --relay-only
else
  echo "=== relay: skipped, no turnserver"
fi
[ "$failures" = 0 ] || exit 1
echo "ok"
