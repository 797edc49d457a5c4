#!/usr/bin/env bash
# Soak: a long live session with both sides the application, as in scripts/run.sh: a host
# tamberlowen-dev (unattended access) sharing a private 1280x720 Xvfb that shows the test picture
# with its moving bar, and the controller's tamberlowen-dev window on a second private Xvfb,
# meeting through the loopback test service, on private folders and D-Bus buses. Every 10 s it
# samples each process's resident memory (VmRSS), open descriptors and threads, and the pictures
# the controller's window painted since the last sample (the session must stay live throughout).
# At the end it prints, per process, each figure at the first minute and at the end, the change
# and the least-squares slope over the samples after the first minute (start-up, the first
# connection and the caches filling are left out), and whether the goals are met: resident memory
# growing by less than 2 MB after the first minute (the larger of the measured change and the
# fitted slope over the span), descriptors and threads flat (the fitted change under one).
#
# Usage: bench/soak/run-soak.sh [BUILD-DIR] [--minutes N]
#   BUILD-DIR     a configured development build (default: build) with tamberlowen-dev, fh-identity,
#                 fh-testpicture and tamberlowen-test-service built
#   --minutes N   how long the session runs once live, in whole minutes, at least 2 (default 10)
# Exit status: 0 when the session ran its time (goals met or not, as printed), 1 when it did not
# start or ended early, 2 on a wrong command line.
set -u

usage() {
  cat <<'USAGE'
Usage: bench/soak/run-soak.sh [BUILD-DIR] [--minutes N]
A live session of two tamberlowen-dev processes (host and controller) over the loopback test
service with the test picture moving; samples both processes' resident memory, open descriptors
and threads every 10 s and prints their change and slope after the first minute.
  BUILD-DIR     a development build (default: build)
  --minutes N   minutes the session runs once live, a whole number of at least 2 (default 10)
  --help        this text
USAGE
}

refuse() {
  echo "run-soak.sh: $*" >&2
  usage >&2
  exit 2
}

build=""
minutes=10
while [ $# -gt 0 ]; do
  case $1 in
    --help) usage; exit 0 ;;
    --minutes)
      [ $# -ge 2 ] || refuse "--minutes needs a number"
      minutes=$2
      shift
      ;;
    --minutes=*) minutes=${1#--minutes=} ;;
    -*) refuse "unknown option: $1" ;;
    *)
      [ -z "$build" ] || refuse "one build folder only (got $build and $1)"
      build=$1
      ;;
  esac
  shift
done
[[ $minutes =~ ^[0-9]+$ ]] && [ "$minutes" -ge 2 ] || refuse "--minutes takes a whole number of at least 2, not $minutes"
build=${build:-build}
[ -d "$build" ] || { echo "run-soak.sh: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
app=$build/apps/macos/Sources/FarHand/tamberlowen-dev
for program in "$app" "$build/tools/fh-identity/fh-identity" "$build/tools/fh-testpicture/fh-testpicture" \
  "$build/tools/tamberlowen-test-service/tamberlowen-test-service"; do
  [ -x "$program" ] || { echo "run-soak.sh: $program is not built" >&2; exit 1; }
done
cd "$(dirname "$0")/../.."
. tests/support/session-lib.sh
session_begin
private_home "$work"
unset DISPLAY
die() { session_fail "soak: $*"; }
session_fail_details() { app_error_tails host controller; }
interval=10

begin_test_service "$build"
begin_xvfb host 1280x720
begin_xvfb controller 1280x800
start_private_buses
app_folders host host fh.unattendedAccess=true
app_folders controller controller
code=$("$build/tools/fh-identity/fh-identity" --folder "$work/host/identity" --print-access-code |
  sed -n 's/^accessCode=//p')
[ -n "$code" ] || die "the host's identity could not be made"
await_test_service
await_xvfb host
host_display=$started_display
await_xvfb controller
controller_display=$started_display

app_env host "$host_display"
env "${app_environment[@]}" "$app" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
track_pid "$host_pid"
wait_until 'widget_shown "$work/host/tree.json" mainWindow' 300 || die "the host's window did not show"
DISPLAY=$host_display "$build/tools/fh-testpicture/fh-testpicture" show >"$work/picture.out" 2>/dev/null &
track_pid "$!"
wait_until 'host_online "$work/host/tree.json"' 300 || die "the host did not come online"
wait_line "$work/picture.out" ready 100 || die "the test picture did not show"
app_env controller "$controller_display"
TOLVANE_DEV_AUTO_CONNECT="$device_id:$code" env "${app_environment[@]}" "$app" \
  >"$work/controller.out" 2>"$work/controller.err" &
controller_pid=$!
track_pid "$controller_pid"
wait_line "$work/controller.out" '^remote frame painted:' 600 || die "no picture in the controller's window"

# One sample of a process: "RSS-MB DESCRIPTORS THREADS" (RSS in MB of 10^6 bytes).
sample_of() {
  local pid=$1 rss threads fds
  rss=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$pid/status" 2>/dev/null)
  threads=$(awk '$1 == "Threads:" {print $2}' "/proc/$pid/status" 2>/dev/null)
  fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  [ -n "$rss" ] && [ -n "$threads" ] || return 1
  awk -v kb="$rss" -v f="$fds" -v t="$threads" 'BEGIN { printf "%.2f %d %d", kb * 1024 / 1e6, f, t }'
}
painted() { grep -c '^remote frame painted:' "$work/controller.out"; }

echo "== soak: host and controller tamberlowen-dev live (host 1280x720, the test picture moving)," \
  "$minutes min, a sample every $interval s"
echo "   t(s)  host: RSS(MB) descriptors threads  controller: RSS(MB) descriptors threads  pictures painted"
samples=$work/samples
: >"$samples"
start=${EPOCHREALTIME/./}
frames_before=$(painted)
total=$((minutes * 60 / interval))
for ((k = 1; k <= total; k++)); do
  # The sampling period, kept against the clock so that the samples stay 10 s apart.
  wake=$((start + k * interval * 1000000))
  now=${EPOCHREALTIME/./}
  [ "$now" -lt "$wake" ] && sleep "$(awk -v us=$((wake - now)) 'BEGIN { printf "%.3f", us / 1e6 }')"
  host_sample=$(sample_of "$host_pid") || die "the host ended after $((k * interval - interval)) s"
  controller_sample=$(sample_of "$controller_pid") || die "the controller ended after $((k * interval - interval)) s"
  frames=$(painted)
  line="$((k * interval)) $host_sample $controller_sample $((frames - frames_before))"
  frames_before=$frames
  echo "$line" >>"$samples"
  awk '{ printf "sample %5d  host %8.2f %4d %4d  controller %8.2f %4d %4d  %5d\n", $1, $2, $3, $4, $5, $6, $7, $8 }' \
    <<<"$line"
  [ "${line##* }" -gt 0 ] || die "the controller's window painted nothing in the last $interval s"
done

# The figures after the first minute: the change from the sample at 60 s to the last, and the
# least-squares slope (per minute) over the samples from 60 s on.
awk -v minutes="$minutes" '
  function fit(column,   i, n, st, sv, stt, stv, t, v, slope) {
    n = 0; st = sv = stt = stv = 0
    for (i = 1; i <= count; i++) {
      if (time[i] < 60) continue
      t = time[i] / 60; v = value[i, column]
      n++; st += t; sv += v; stt += t * t; stv += t * v
    }
    slope = (n * stt - st * st) != 0 ? (n * stv - st * sv) / (n * stt - st * st) : 0
    return slope
  }
  function at(column, seconds,   i) {
    for (i = 1; i <= count; i++) if (time[i] >= seconds) return value[i, column]
    return value[count, column]
  }
  function range(column, kind,   i, low, high) {
    low = high = ""
    for (i = 1; i <= count; i++) {
      if (time[i] < 60) continue
      if (low == "" || value[i, column] < low) low = value[i, column]
      if (high == "" || value[i, column] > high) high = value[i, column]
    }
    return kind == "low" ? low : high
  }
  { count++; time[count] = $1; for (c = 2; c <= NF; c++) value[count, c] = $c }
  END {
    span = (time[count] - 60) / 60
    missed = 0
    split("host controller", names, " ")
    printf "== after the first minute (60 s to %d s):\n", time[count]
    for (p = 1; p <= 2; p++) {
      base = p == 1 ? 2 : 5
      rss0 = at(base, 60); rss1 = value[count, base]; rssSlope = fit(base)
      fd0 = at(base + 1, 60); fd1 = value[count, base + 1]; fdSlope = fit(base + 1)
      th0 = at(base + 2, 60); th1 = value[count, base + 2]; thSlope = fit(base + 2)
      printf "%-10s RSS %.1f -> %.1f MB (%+.2f MB, slope %+.3f MB/min); descriptors %d -> %d (%+d, slope %+.2f/min, %d..%d); threads %d -> %d (%+d, slope %+.2f/min, %d..%d)\n",
        names[p], rss0, rss1, rss1 - rss0, rssSlope, fd0, fd1, fd1 - fd0, fdSlope, range(base + 1, "low"),
        range(base + 1, "high"), th0, th1, th1 - th0, thSlope, range(base + 2, "low"), range(base + 2, "high")
      growth = rss1 - rss0
      if (rssSlope * span > growth) growth = rssSlope * span
      if (growth >= 2) {
        missed = 1
        printf "goal missed: the %s\x27s RSS grew by %.2f MB after the first minute (goal under 2 MB)\n", names[p], growth
      }
      if (fdSlope * span >= 1 || fdSlope * span <= -1) {
        missed = 1
        printf "goal missed: the %s\x27s descriptors are not flat (%+.1f over the run by their slope)\n", names[p], fdSlope * span
      }
      if (thSlope * span >= 1 || thSlope * span <= -1) {
        missed = 1
        printf "goal missed: the %s\x27s threads are not flat (%+.1f over the run by their slope)\n", names[p], thSlope * span
      }
    }
    if (!missed) print "goals met: each process\x27s RSS grew by less than 2 MB after the first minute; descriptors and threads flat"
  }' "$samples"
