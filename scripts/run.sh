#!/usr/bin/env bash
# Builds (after setup) and runs the main job. Unless TOLVANE_API_BASE_URL already points the
# application at a service, a loopback test service is started on 127.0.0.1 for the run and the
# application is pointed at it; the service stops when the run ends.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || bash scripts/setup.sh
cmake --build build -j"$(nproc)"

if [ -z "${TOLVANE_API_BASE_URL:-}" ]; then
  service_out=$(mktemp)
  ./build/tools/tamberlowen-test-service/tamberlowen-test-service --print-port >"$service_out" &
  service_pid=$!
  trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; rm -f "$service_out"' EXIT
  for _ in $(seq 100); do
    [ -s "$service_out" ] && break
    kill -0 "$service_pid" 2>/dev/null || { echo "the test service did not start" >&2; exit 1; }
    sleep 0.1
  done
  port=$(head -n1 "$service_out")
  [ -n "$port" ] || { echo "the test service reported no port" >&2; exit 1; }
  export TOLVANE_API_BASE_URL="http://127.0.0.1:$port"
  echo "== loopback test service on ws://127.0.0.1:$port/ws"
fi

./build/apps/macos/Sources/FarHand/tamberlowen "$@"
