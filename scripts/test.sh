#!/usr/bin/env bash
# Builds (after setup) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || bash scripts/setup.sh
# The development application (tamberlowen-dev) and its end-to-end tests are part of the suite.
cmake -S . -B build -DTAMBERLOWEN_DEVELOPMENT=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
