#!/usr/bin/env bash
# Builds (after setup) and runs every test through CTest.
#
# TAMBERLOWEN_SANITIZE=1 builds and runs the same suite under AddressSanitizer and UBSan (with
# LeakSanitizer) in a tree of its own, build-sanitize/ (TAMBERLOWEN_BUILD_DIR names another); the
# plain build/ that scripts/run.sh and the benchmarks use is left alone. Every process writes its
# sanitizer reports to build-sanitize/sanitizer-reports/ (tests/support/sanitizer-env.sh); after
# the tests, tests/support/sanitizer-reports.py fails the run on any error report and on any leak
# whose stack holds our code, naming the program and printing the report. The sanitizers make every
# process several times slower, and a busy parallel run can push a test's bounded wait over its
# limit: a test that fails there runs once more, alone, and the run fails if it fails again; the
# tests that needed the second run are listed at the end.
# Extra arguments go to ctest (e.g. -R farhand_peer_session -j4).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
if [ "${TAMBERLOWEN_SANITIZE:-0}" = 1 ]; then
  build=${TAMBERLOWEN_BUILD_DIR:-build-sanitize}
  [ -d "$build" ] || bash scripts/setup.sh --packages-only
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DTAMBERLOWEN_DEVELOPMENT=ON \
    -DTAMBERLOWEN_SANITIZE=ON >/dev/null
  cmake --build "$build" -j"$(nproc)"
  reports=$PWD/$build/sanitizer-reports
  rm -rf "$reports"
  . tests/support/sanitizer-env.sh "$PWD" "$reports"
  status=0
  if ! ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300 "$@"; then
    failed=$(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | tr '\n' ' ' || true)
    echo "== failed in the parallel run, running alone: $failed"
    ctest --test-dir "$build" --output-on-failure -j1 --timeout 300 --rerun-failed || status=$?
    [ "$status" != 0 ] || echo "== passed alone after failing in the parallel run: $failed"
  fi
  python3 tests/support/sanitizer-reports.py --source-root "$PWD" --build-root "$PWD/$build" "$reports" ||
    status=1
  exit "$status"
fi
[ -d build ] || bash scripts/setup.sh
# The development application (tamberlowen-dev) and its end-to-end tests are part of the suite.
cmake -S . -B build -DTAMBERLOWEN_DEVELOPMENT=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300 "$@"
