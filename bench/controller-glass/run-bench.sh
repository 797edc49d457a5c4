#!/usr/bin/env bash
# Glass to glass through the controller's own window: a host (fh-session capturing a private
# 1280x720 Xvfb) and the controller's window (fh-controller on a second Xvfb) meet through the
# loopback test service; controller-glass-probe then switches the host's screen between two colours
# and times until the controller's window shows each change. p50 and p95 in milliseconds. Beside
# it, in the same run, the isolated pipeline's figures from bench/peer-latency when it is built.
#
# Usage: bench/controller-glass/run-bench.sh [BUILD-DIR] [ITERATIONS]
set -u
build=$(cd "${1:-build}" && pwd)
iterations=${2:-40}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
poll() { for _ in $(seq "${3:-200}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
die() { echo "controller-glass: $*" >&2; exit 1; }
started=""
start_xvfb() {
  mkfifo "$work/fd-$1"
  Xvfb -displayfd 3 -screen 0 "$2x24" -nolisten tcp -noreset 3>"$work/fd-$1" >/dev/null 2>&1 &
  pids+=("$!")
  local display=""
  read -r -t 20 display <"$work/fd-$1" || true
  [ -n "$display" ] || die "Xvfb did not start"
  started=":$display"
}

"$build/tools/tamberlowen-test-service/tamberlowen-test-service" --print-port >"$work/service.out" 2>/dev/null &
pids+=("$!")
poll "$work/service.out" . 100 || die "no test service"
api="http://127.0.0.1:$(head -n1 "$work/service.out")"
start_xvfb host 1280x720
host=$started
start_xvfb controller 1280x800
ctl=$started
mkfifo "$work/host.in" "$work/controller.in"
mkdir -m 700 "$work/host-identity"
DISPLAY=$host "$build/tools/fh-session/fh-session" --api "$api" --pin-loopback --role host --unattended \
  --capture screen --folder "$work/host-identity" <"$work/host.in" >"$work/host.out" 2>/dev/null &
pids+=("$!")
exec 4>"$work/host.in"
DISPLAY=$ctl "$build/tools/fh-controller/fh-controller" --api "$api" --pin-loopback --size 1280x760 \
  <"$work/controller.in" >"$work/controller.out" 2>/dev/null &
pids+=("$!")
exec 5>"$work/controller.in"
poll "$work/host.out" '"authenticated"' || die "host not on the service"
echo print-device-id >&4
echo print-access-code >&4
poll "$work/host.out" '"accessCode"' || die "no host code"
poll "$work/controller.out" '^signaling ready' || die "controller not on the service"
echo "fill $(grep -o '"deviceID":"[0-9]*"' "$work/host.out" | head -n1 | cut -d'"' -f4) \
$(grep -o '"accessCode":"[^"]*"' "$work/host.out" | head -n1 | cut -d'"' -f4)" >&5
echo press-connect >&5
poll "$work/controller.out" '^video ' 300 || die "no picture"
echo dump >&5
poll "$work/controller.out" '^end dump' 50 || die "no widget dump"
read -r sx sy sw sh < <(awk '$1 == "widget" && $2 == "remoteScreen" {print $4, $5, $6, $7; exit}' "$work/controller.out")
# A point in the lower middle of the picture, clear of the toolbar and the gesture palette.
echo "== glass to glass through the controller's window ($iterations changes, host 1280x720)"
"$build/bench/controller-glass/controller-glass-probe" "$host" "$ctl" $((sx + sw / 3)) $((sy + sh * 2 / 3)) \
  "$iterations" | tee "$work/probe.out" | grep -v '^sample'
if [ -x "$build/bench/peer-latency/bench-peer-latency" ]; then
  echo "== the isolated pipeline in the same run (bench/peer-latency)"
  "$build/bench/peer-latency/bench-peer-latency" 2>/dev/null | tee "$work/floor.out" | tail -n 6
  floor=$(grep -o 'encode+decode alone [0-9.]*' "$work/floor.out" | awk '{print $3}')
  p50=$(awk '/^p50/ {print $2}' "$work/probe.out")
  [ -n "$floor" ] && [ -n "$p50" ] &&
    awk -v a="$p50" -v b="$floor" 'BEGIN {printf "== through the window p50 %.1f ms / encode+decode alone %.1f ms: ratio %.2f\n", a, b, a / b}'
fi
