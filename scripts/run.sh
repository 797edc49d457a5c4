#!/usr/bin/env bash
# Builds (after setup) and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || bash scripts/setup.sh
cmake --build build -j"$(nproc)"
exec ./build/apps/macos/Sources/FarHand/tamberlowen "$@"
