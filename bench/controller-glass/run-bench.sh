#!/usr/bin/env bash
# Glass to glass through the controller's own window: a host (fh-session capturing a private
# 1280x720 Xvfb) and the controller's window (fh-controller on a second Xvfb) meet through the
# loopback test service; controller-glass-probe then switches the host's screen between two colours
# and times until the controller's window shows each change. p50, p95 and max in milliseconds.
# Beside it, in the same run, the floor of bench/peer-latency at the host's size (capture,
# conversion, encoding, decoding and conversion of the same frames, on a display of its own once
# the session has ended) when it is built, and the ratios of the window's p50 and p95 to the floor's.
#
# Usage: bench/controller-glass/run-bench.sh [BUILD-DIR] [ITERATIONS]
set -u
build=$(cd "${1:-build}" && pwd)
iterations=${2:-40}
. "$(dirname "$0")/../../tests/support/session-lib.sh"
session_begin
private_home "$work"
unset DISPLAY
die() { session_fail "controller-glass: $*"; }
start_test_service "$build"
api=$service_api
start_xvfb host 1280x720
host=$started_display
start_xvfb controller 1280x800
ctl=$started_display
mkfifo "$work/host.in" "$work/controller.in"
mkdir -m 700 "$work/host-identity"
DISPLAY=$host "$build/tools/fh-session/fh-session" --api "$api" --pin-loopback --role host --unattended \
  --capture screen --folder "$work/host-identity" <"$work/host.in" >"$work/host.out" 2>/dev/null &
host_pid=$!
track_pid "$host_pid"
exec 4>"$work/host.in"
DISPLAY=$ctl "$build/tools/fh-controller/fh-controller" --api "$api" --pin-loopback --size 1280x760 \
  <"$work/controller.in" >"$work/controller.out" 2>/dev/null &
controller_pid=$!
track_pid "$controller_pid"
exec 5>"$work/controller.in"
wait_line "$work/host.out" '"authenticated"' || die "host not on the service"
echo print-device-id >&4
echo print-access-code >&4
wait_line "$work/host.out" '"accessCode"' || die "no host code"
wait_line "$work/controller.out" '^signaling ready' || die "controller not on the service"
host_credentials "$work/host.out" || die "no host credentials"
echo "fill $device_id $code" >&5
echo press-connect >&5
wait_line "$work/controller.out" '^video ' 300 || die "no picture"
echo dump >&5
wait_line "$work/controller.out" '^end dump' 50 || die "no widget dump"
read -r sx sy sw sh < <(awk '$1 == "widget" && $2 == "remoteScreen" {print $4, $5, $6, $7; exit}' "$work/controller.out")
# A point in the lower middle of the picture, clear of the toolbar and the gesture palette.
echo "== glass to glass through the controller's window ($iterations changes, host 1280x720)"
"$build/bench/controller-glass/controller-glass-probe" "$host" "$ctl" $((sx + sw / 3)) $((sy + sh * 2 / 3)) \
  "$iterations" | tee "$work/probe.out" | grep -v '^sample'
if [ -x "$build/bench/peer-latency/bench-peer-latency" ]; then
  # The session ends first, so the floor meets the machine's load and not the session's.
  for pid in "$host_pid" "$controller_pid"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  echo "== the floor in the same run (bench/peer-latency at the host's 1280x720)"
  start_xvfb floor 1280x720
  DISPLAY=$started_display "$build/bench/peer-latency/bench-peer-latency" --size 1280x720 --frames 150 2>/dev/null |
    tee "$work/floor.out"
  read -r floor50 floor95 < <(awk '$1 == "floor-ms" {print $3, $5}' "$work/floor.out")
  read -r window50 window95 < <(awk '$1 == "p50" {print $2, $4}' "$work/probe.out")
  [ -n "${floor50:-}" ] && [ -n "${window50:-}" ] &&
    awk -v a="$window50" -v b="$floor50" -v c="$window95" -v d="$floor95" 'BEGIN {
      printf "== through the window p50 %.1f ms, p95 %.1f ms; floor p50 %.1f ms, p95 %.1f ms: ratio p50 %.2f, p95 %.2f\n",
        a, c, b, d, a / b, c / d }'
fi
