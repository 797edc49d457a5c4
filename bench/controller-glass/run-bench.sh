#!/usr/bin/env bash
# Glass to glass through the controller's own window, with both sides the application as in
# scripts/run.sh: a host tamberlowen-dev sharing a private Xvfb of the --host-size (1280x720 unless
# told; its screen, not the test picture), the controller asking for the --quality mode (auto unless
# told: Balanced, width capped at 1920; sharp is Best Quality, 2560; smooth 1280) and the controller's tamberlowen-dev window on a second Xvfb, meeting through the
# loopback test service. controller-glass-probe covers the host's display with its own window (the
# only thing the host's screen then shows, so the screen is still between changes), changes its
# colour after a given still time plus a random wait of up to one capture period, and times until
# the controller's window shows each change. In one run:
#   - p50/p95/max for still times of 0.1 s, 2.5 s and 11 s, 20 changes each;
#   - the window path's split per change (decoded, converted, taken up by the main thread, painted,
#     seen on the display), from the frame-time lines the controller prints;
#   - a change drawn in 8 strips 2 ms apart, timed until the whole change shows;
#   - the host's CPU while the session is live on a still screen, and the host's and the
#     controller's CPU while the screen changes 30 times a second;
#   - the floor of bench/peer-latency at the same screen size and quality mode (capture of the whole
#     screen, the mode's scaling, conversion, encoding, decoding and the view's conversion to RGB at
#     the size the controller's window shows the picture, of the same frames, once the session has
#     ended) and the ratios to it, and (full runs) the same floor with 11 s of still screen before
#     each frame, so the session's own 11 s figure can be read against how much slower the machine
#     itself is after a pause;
#   - the load average at the start and at the end.
# The goals it checks are printed as met or missed, with where the time goes: p50 <= 12 ms and
# p95 <= 20 ms for every still time at 1280x720 and below; at larger screens p50 <= the floor's p50
# + 6 ms and p95 <= 1.5 x p50; at every size the p50 after 11 s within 3 ms of the p50 at 0.1 s and
# the window path within 3 ms; a change the window did not show within 3 s is counted (it is not
# in the figures) and misses the goal by itself. --quick runs 6 changes per still time and shorter
# CPU windows (about a minute and a half); the full run takes about eight minutes.
#
# Usage: bench/controller-glass/run-bench.sh [BUILD-DIR] [--quick] [--host-size WxH]
#            [--quality auto|sharp|smooth]
set -u
usage() {
  echo "usage: bench/controller-glass/run-bench.sh [BUILD-DIR] [--quick] [--host-size WxH] [--quality auto|sharp|smooth]"
}
build=build
quick=0
host_size=1280x720
quality=auto
while [ $# -gt 0 ]; do
  case $1 in
    --help | -h) usage; exit 0 ;;
    --quick) quick=1 ;;
    --host-size)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
      host_size=$2
      shift ;;
    --quality)
      [ $# -ge 2 ] && [[ $2 =~ ^(auto|sharp|smooth)$ ]] || { usage >&2; exit 2; }
      quality=$2
      shift ;;
    -*) echo "run-bench.sh: unknown option $1 (see run-bench.sh --help)" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
# The controller's preference that asks the host for the wire mode.
case $quality in
  auto) preference=balanced ;;
  sharp) preference=best ;;
  smooth) preference=lowBandwidth ;;
esac
host_width=${host_size%x*}
host_height=${host_size#*x}
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
load_at_start=$(load_average)
build=$(cd "$build" && pwd)
# The figures are the application's only for an optimised build (scripts/setup.sh configures
# RelWithDebInfo); a tree configured without a type builds our code unoptimised.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
cd "$(dirname "$0")/../.."
. tests/support/session-lib.sh
# Outside the work folder (removed at the end), for what a run keeps.
keep_root=${TMPDIR:-/tmp}
session_begin
private_home "$work"
unset DISPLAY
die() { session_fail "controller-glass: $*"; }
session_fail_details() { app_error_tails host controller; }
if [ "$quick" = 1 ]; then samples=6 cpu_seconds=5; else samples=20 cpu_seconds=10; fi
app=$build/apps/macos/Sources/FarHand/tamberlowen-dev

begin_test_service "$build"
begin_xvfb host "$host_size"
begin_xvfb controller 1280x800
start_private_buses
app_folders host host fh.unattendedAccess=true
app_folders controller controller "fh.qualityMode=$preference"
code=$("$build/tools/fh-identity/fh-identity" --folder "$work/host/identity" --print-access-code |
  sed -n 's/^accessCode=//p')
[ -n "$code" ] || die "the host's identity could not be made"
await_test_service
await_xvfb host
host=$started_display
await_xvfb controller
ctl=$started_display

app_env host "$host"
env "${app_environment[@]}" "$app" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
track_pid "$host_pid"
host_tree=$work/host/tree.json
wait_until 'host_online "$host_tree"' 300 || die "the host did not come online"
app_env controller "$ctl"
TOLVANE_DEV_AUTO_CONNECT="$device_id:$code" env "${app_environment[@]}" "$app" \
  >"$work/controller.out" 2>"$work/controller.err" &
controller_pid=$!
track_pid "$controller_pid"
wait_line "$work/controller.out" '^remote frame painted:' 300 || die "no picture in the controller's window"
tree=$work/controller/tree.json
wait_until 'widget_shown "$tree" remoteScreen' 100 || die "no remote screen in the controller's window"
read -r sx sy sw sh <<<"$(widget "$tree" remoteScreen)"
# The view the picture is shown in (the controller's video layer): the floor shows it at that size.
video_layer_size() {
  view_size=$(jq -r '[.widgets[] | select((.class | endswith("RemoteVideoLayer")) and .visible)] | first
    | "\(.width)x\(.height)"' "$tree" 2>/dev/null)
  [[ $view_size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]
}
wait_until video_layer_size 100 || die "no video layer in the controller's widget tree"
probe=$build/bench/controller-glass/controller-glass-probe

echo "== glass to glass through the controller's window (host $host_size, quality $quality, both sides the application, build ${build_type:-without a type}; load average $load_at_start)"
case $build_type in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "note: $build is not an optimised build: these are not the figures the application gives (configure it with -DCMAKE_BUILD_TYPE=RelWithDebInfo)" ;;
esac
"$probe" "$host" "$ctl" "$sx" "$sy" "$sw" "$sh" --still "0.1:$samples" --still "2.5:$samples" \
  --still "11:$samples" --strips "8:$samples" --frames "$work/controller.out" >"$work/probe.out"
grep -v '^sample' "$work/probe.out"
# With 20 changes the p95 is the slowest but one: the two slowest of each still time, split, say
# where a missed p95 went.
awk '$1 == "sample" && $3 ~ /^ms=/ { v = substr($3, 4) + 0; print v "\t" $0 }' "$work/probe.out" |
  sort -k3,3 -k1,1gr | awk -F'\t' '{ split($2, f, " "); if (++seen[f[2]] <= 2) print "slowest: " substr($2, 8) }'
grep -q '^still' "$work/probe.out" || die "the probe measured nothing"
if grep -q '^sample .*timeout' "$work/probe.out"; then
  grep '^sample .*timeout' "$work/probe.out" | sort | uniq -c |
    sed 's/^ *\([0-9]*\) sample \(.*\) timeout$/\2: \1 change(s) not shown within 3 s/'
  # What the two applications showed and said and what the controller's screen shows now, kept past
  # the run's clean-up for a look at why.
  kept=$(mktemp -d "$keep_root/controller-glass-lost.XXXXXX")
  cp "$work"/host.out "$work"/host.err "$work"/controller.out "$work"/controller.err "$work"/probe.out "$kept"/ 2>/dev/null
  cp "$work/host/tree.json" "$kept/host-tree.json" 2>/dev/null
  cp "$work/controller/tree.json" "$kept/controller-tree.json" 2>/dev/null
  DISPLAY=$ctl "$build/tools/fh-grab/fh-grab" "$kept/controller-screen.png" >/dev/null 2>&1
  echo "the applications' output, their widget trees, the controller's screen and the probe's samples are kept in $kept"
fi

# CPU of a process over a window of seconds, in percent of one core.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
percent() { awk -v a="$1" -v b="$2" -v hz="$hz" -v s="$3" 'BEGIN { printf "%.1f", (b - a) / hz / s * 100 }'; }
# Still screen: the probe's last change has settled by now.
sleep 1
h0=$(ticks "$host_pid")
sleep "$cpu_seconds"
h1=$(ticks "$host_pid")
idle_cpu=$(percent "$h0" "$h1" "$cpu_seconds")
"$probe" "$host" "$ctl" "$sx" "$sy" "$sw" "$sh" --animate "$((cpu_seconds + 2))" >/dev/null &
animator=$!
sleep 1
h0=$(ticks "$host_pid")
c0=$(ticks "$controller_pid")
sleep "$cpu_seconds"
h1=$(ticks "$host_pid")
c1=$(ticks "$controller_pid")
wait "$animator"
echo "== CPU (percent of one core over $cpu_seconds s): host idle with a live session and a still screen" \
  "$idle_cpu; streaming $host_size at 30 changes a second: host $(percent "$h0" "$h1" "$cpu_seconds")," \
  "controller $(percent "$c0" "$c1" "$cpu_seconds")"

# The floor of the same screen size and quality mode, from the same run. The session ends first,
# so the floor meets the machine's load and not the session's.
floor50="" floor95="" floor_still50=""
if [ -x "$build/bench/peer-latency/bench-peer-latency" ]; then
  for pid in "$host_pid" "$controller_pid"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  echo "== the floor in the same run (bench/peer-latency, screen $host_size, quality $quality, shown in $view_size)"
  start_xvfb floor "$host_size"
  DISPLAY=$started_display "$build/bench/peer-latency/bench-peer-latency" --size "$host_size" --quality "$quality" \
    --window "$view_size" --frames 150 2>/dev/null | tee "$work/floor.out"
  read -r floor50 floor95 < <(awk '$1 == "floor-ms" {print $3, $5}' "$work/floor.out")
  # The same floor with 11 s of still screen before every frame: how much slower the pipeline
  # itself is after a pause on this machine, against which the session's own 11 s figure is read.
  # Full runs only (five frames of each kind take about two minutes).
  if [ "$quick" = 0 ] && [ -n "${floor50:-}" ]; then
    echo "== the floor after 11 s of still screen (bench/peer-latency --still 11, screen $host_size, quality $quality, shown in $view_size)"
    DISPLAY=$started_display "$build/bench/peer-latency/bench-peer-latency" --size "$host_size" --quality "$quality" \
      --window "$view_size" --frames 5 --still 11 2>/dev/null | tee "$work/floor-still.out"
    floor_still50=$(awk '$1 == "floor-ms" {print $3}' "$work/floor-still.out")
  fi
  if [ -n "${floor50:-}" ]; then
    awk -v f50="$floor50" -v f95="$floor95" '$1 == "still" && $4 ~ /jitter/ {
      printf "== after %s s still: through the window p50 %.1f ms, p95 %.1f ms; floor p50 %.1f ms, p95 %.1f ms: ratio p50 %.2f, p95 %.2f; p50 over the floor by %.1f ms\n",
        $2, $8, $10, f50, f95, $8 / f50, $10 / f95, $8 - f50 }' "$work/probe.out"
  fi
fi

# The goals, and where the time goes when one is missed. Up to 1280x720 fixed goals; above it
# goals against the floor of the same size and mode.
large=$((host_width * host_height > 1280 * 720 ? 1 : 0))
awk -v large="$large" -v f50="${floor50:-}" -v fs50="${floor_still50:-}" '
  $1 == "still" && $4 ~ /jitter/ { s = $2; p50[s] = $8; p95[s] = $10; order[++n] = s }
  $1 == "still" && $4 == "split" { line[$2] = $0 }
  $1 == "still" && $4 == "window" { window[$2] = $10 }
  $1 == "sample" && $2 ~ /^still=/ && $3 == "timeout" { sub(/^still=/, "", $2); lost[$2]++ }
  END {
    missed = 0
    # A change the window never showed is not in the figures; it misses the goal on its own.
    for (s in lost) {
      missed = 1
      printf "goal missed: after %s s still %d change(s) did not show in the controller'"'"'s window within 3 s (not in the figures above)\n", s, lost[s]
    }
    for (i = 1; i <= n; i++) {
      s = order[i]
      if (!large && (p50[s] > 12 || p95[s] > 20)) {
        missed = 1
        printf "goal missed: after %s s still p50 %.1f ms (goal 12), p95 %.1f ms (goal 20); where the time goes: %s\n",
          s, p50[s], p95[s], line[s]
      }
      if (large && f50 == "") {
        missed = 1
        printf "goal not checked: after %s s still p50 %.1f ms, but the floor was not measured\n", s, p50[s]
      }
      if (large && f50 != "" && (p50[s] > f50 + 6 || p95[s] > 1.5 * p50[s])) {
        missed = 1
        printf "goal missed: after %s s still p50 %.1f ms (goal floor %.1f + 6 = %.1f), p95 %.1f ms (goal 1.5 x p50 = %.1f); where the time goes: %s\n",
          s, p50[s], f50, f50 + 6, p95[s], 1.5 * p50[s], line[s]
      }
      if (s in window && window[s] > 3) {
        missed = 1
        printf "goal missed: after %s s still the window path (decoded -> seen) takes p50 %.2f ms, over its 3 ms\n", s, window[s]
      }
    }
    settle = large ? 3 : 2
    if (("0.1" in p50) && ("11.0" in p50) && p50["11.0"] - p50["0.1"] > settle) {
      missed = 1
      printf "goal missed: p50 after 11 s still %.1f ms is %.1f ms above the p50 at 0.1 s (goal %d ms)", p50["11.0"],
        p50["11.0"] - p50["0.1"], settle
      if (fs50 != "") {
        printf "; the floor itself after 11 s still: p50 %.1f ms, %.1f ms above its p50 at the frame rate\n", fs50, fs50 - f50
      } else {
        printf "\n"
      }
    }
    if (!missed && !large) print "goals met: p50 <= 12 ms, p95 <= 20 ms for every still time, 11 s within 2 ms of 0.1 s, window path within 3 ms"
    if (!missed && large) print "goals met: p50 <= floor + 6 ms, p95 <= 1.5 x p50 for every still time, 11 s within 3 ms of 0.1 s, window path within 3 ms"
  }' "$work/probe.out"
echo "== load average at the start $load_at_start, at the end $(load_average)"
