#!/usr/bin/env bash
# The main-thread checks follow the development option in every order a build folder is configured
# in, the way scripts/setup.sh and scripts/test.sh configure build/ one after the other, and a value
# set by hand is kept. Each case configures a small project over the real cmake/ThreadChecks.cmake
# (a project of our own, so the whole tree need not configure) step by step, and reads the option
# from the folder's CMakeCache.txt after every step.
# Usage: thread-checks-option-test.sh REPO
set -u
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(ThreadChecksRule NONE)
option(TAMBERLOWEN_DEVELOPMENT "" OFF)
# EARLIER stands for a folder configured before the rule existed: the option's default then.
if(EARLIER)
  option(TAMBERLOWEN_THREAD_CHECKS "" \${TAMBERLOWEN_DEVELOPMENT})
else()
  include("$repo/cmake/ThreadChecks.cmake")
endif()
CMAKE

failures=0
# Each case: a name, then steps "ARGUMENTS=>EXPECTED" (ARGUMENTS for one cmake run, "-" for none;
# EXPECTED the option's value in the cache afterwards).
cases=(
  "setup.sh, then test.sh (the fresh clone's order)|-=>OFF|-DTAMBERLOWEN_DEVELOPMENT=ON=>ON|-=>ON"
  "development first, then without it|-DTAMBERLOWEN_DEVELOPMENT=ON=>ON|-DTAMBERLOWEN_DEVELOPMENT=OFF=>OFF"
  "development on and off again|-=>OFF|-DTAMBERLOWEN_DEVELOPMENT=ON=>ON|-DTAMBERLOWEN_DEVELOPMENT=OFF=>OFF|-DTAMBERLOWEN_DEVELOPMENT=ON=>ON"
  "set off by hand on the first configure, kept|-DTAMBERLOWEN_DEVELOPMENT=ON -DTAMBERLOWEN_THREAD_CHECKS=OFF=>OFF|-=>OFF|-DTAMBERLOWEN_DEVELOPMENT=OFF=>OFF|-DTAMBERLOWEN_DEVELOPMENT=ON=>OFF"
  "set on by hand later, kept|-=>OFF|-DTAMBERLOWEN_THREAD_CHECKS=ON=>ON|-DTAMBERLOWEN_DEVELOPMENT=ON=>ON|-DTAMBERLOWEN_DEVELOPMENT=OFF=>ON"
  "set back to the rule's value, follows again|-DTAMBERLOWEN_DEVELOPMENT=ON=>ON|-DTAMBERLOWEN_THREAD_CHECKS=OFF=>OFF|-DTAMBERLOWEN_THREAD_CHECKS=ON=>ON|-DTAMBERLOWEN_DEVELOPMENT=OFF=>OFF"
  "a folder configured before the rule|-DEARLIER=ON=>OFF|-DEARLIER=OFF -DTAMBERLOWEN_DEVELOPMENT=ON=>ON"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r -a steps <<<"$entry"
  name=${steps[0]}
  build="$work/build"
  rm -rf "$build"
  for step in "${steps[@]:1}"; do
    arguments=${step%=>*}
    expected=${step##*=>}
    [ "$arguments" = - ] && arguments=""
    # shellcheck disable=SC2086
    if ! cmake -S "$work/project" -B "$build" $arguments >"$work/log" 2>&1; then
      echo "FAIL: $name: cmake $arguments failed:"
      cat "$work/log"
      failures=$((failures + 1))
      continue 2
    fi
    actual=$(sed -n 's/^TAMBERLOWEN_THREAD_CHECKS:BOOL=//p' "$build/CMakeCache.txt")
    if [ "$actual" != "$expected" ]; then
      echo "FAIL: $name: after cmake ${arguments:-(no arguments)} the checks are '$actual', expected $expected"
      failures=$((failures + 1))
      continue 2
    fi
  done
  echo "ok: $name"
done
[ "$failures" = 0 ]
