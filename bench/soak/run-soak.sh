#!/usr/bin/env bash
# Soak: long-lived host and controller processes, as users run them: a host tamberlowen-dev
# (unattended access) sharing a private 1280x720 Xvfb that shows the test picture with its moving
# bar, meeting its controller through the loopback test service, on private folders and D-Bus
# buses. Two modes:
#
# --minutes N (the default, 10 minutes): one long live session, the controller a second
# tamberlowen-dev window on its own private Xvfb. Every 10 s it samples each process's resident
# memory (VmRSS), open descriptors and threads, and the pictures the controller's window painted
# since the last sample (the session must stay live throughout). At the end it prints, per
# process, each figure at the first minute and at the end, the change and the least-squares slope
# over the samples after the first minute (start-up, the first connection and the caches filling
# are left out), and whether the goals are met: resident memory growing by less than 2 MB after
# the first minute (the larger of the measured change and the fitted slope over the span),
# descriptors and threads flat (the fitted change under one).
#
# --sessions N: N sessions one after another between the same two processes, the controller an
# fh-session process that connects, keeps each session live for a few seconds with pictures
# arriving, and ends it. After each session has ended on both sides (and the host's session
# threads are gone, or 2 s passed) it prints the host's resident memory (VmRSS), its anonymous
# part (RssAnon), descriptors and threads. At the end it prints the host's figures after session
# 10 and after the last, and whether the goal is met: anonymous memory after the last session
# within 30 MB of that after session 10.
#
# Usage: bench/soak/run-soak.sh [BUILD-DIR] [--minutes N | --sessions N]
#   BUILD-DIR     a configured development build (default: build) with tamberlowen-dev, fh-identity,
#                 fh-testpicture and tamberlowen-test-service built (and fh-session for --sessions)
#   --minutes N   how long the session runs once live, in whole minutes, at least 2 (default 10)
#   --sessions N  how many sessions, a whole number of at least 10
# Exit status: 0 when the run went its course (goals met or not, as printed), 1 when a session did
# not start or a process ended early, 2 on a wrong command line.
set -u

usage() {
  cat <<'USAGE'
Usage: bench/soak/run-soak.sh [BUILD-DIR] [--minutes N | --sessions N]
Long-lived tamberlowen-dev host and controller processes over the loopback test service with the
test picture moving.
  BUILD-DIR     a development build (default: build)
  --minutes N   one live session of N minutes, a whole number of at least 2 (default 10): samples
                both processes' resident memory, open descriptors and threads every 10 s and prints
                their change and slope after the first minute
  --sessions N  N sessions one after another, a whole number of at least 10, an fh-session
                controller: prints the host's resident and anonymous memory, descriptors and
                threads after each session, and session 10 against the last
  --help        this text
USAGE
}

refuse() {
  echo "run-soak.sh: $*" >&2
  usage >&2
  exit 2
}

build=""
minutes=""
sessions=""
while [ $# -gt 0 ]; do
  case $1 in
    --help) usage; exit 0 ;;
    --minutes | --sessions)
      [ $# -ge 2 ] || refuse "$1 needs a number"
      if [ "$1" = --minutes ]; then minutes=$2; else sessions=$2; fi
      shift
      ;;
    --minutes=*) minutes=${1#--minutes=} ;;
    --sessions=*) sessions=${1#--sessions=} ;;
    -*) refuse "unknown option: $1" ;;
    *)
      [ -z "$build" ] || refuse "one build folder only (got $build and $1)"
      build=$1
      ;;
  esac
  shift
done
[ -z "$minutes" ] || [ -z "$sessions" ] || refuse "--minutes and --sessions are two different runs: choose one"
if [ -n "$sessions" ]; then
  [[ $sessions =~ ^[0-9]+$ ]] && [ "$sessions" -ge 10 ] ||
    refuse "--sessions takes a whole number of at least 10, not $sessions"
else
  minutes=${minutes:-10}
  [[ $minutes =~ ^[0-9]+$ ]] && [ "$minutes" -ge 2 ] || refuse "--minutes takes a whole number of at least 2, not $minutes"
fi
build=${build:-build}
[ -d "$build" ] || { echo "run-soak.sh: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
app=$build/apps/macos/Sources/FarHand/tamberlowen-dev
for program in "$app" "$build/tools/fh-identity/fh-identity" "$build/tools/fh-testpicture/fh-testpicture" \
  "$build/tools/tamberlowen-test-service/tamberlowen-test-service" ${sessions:+"$build/tools/fh-session/fh-session"}; do
  [ -x "$program" ] || { echo "run-soak.sh: $program is not built" >&2; exit 1; }
done
cd "$(dirname "$0")/../.."
. tests/support/session-lib.sh
session_begin
private_home "$work"
unset DISPLAY
die() { session_fail "soak: $*"; }
session_fail_details() {
  app_error_tails host controller
  # The fh-session controller's events (its output holds no access code: connect is not echoed).
  if [ -n "$sessions" ] && [ -s "$work/controller.out" ]; then
    echo "--- the controller printed:"
    tail -n 20 "$work/controller.out"
  fi
}
interval=10

begin_test_service "$build"
begin_xvfb host 1280x720
[ -n "$sessions" ] || begin_xvfb controller 1280x800
start_private_buses
app_folders host host fh.unattendedAccess=true
[ -n "$sessions" ] || app_folders controller controller
code=$("$build/tools/fh-identity/fh-identity" --folder "$work/host/identity" --print-access-code |
  sed -n 's/^accessCode=//p')
[ -n "$code" ] || die "the host's identity could not be made"
await_test_service
await_xvfb host
host_display=$started_display
if [ -z "$sessions" ]; then
  await_xvfb controller
  controller_display=$started_display
fi

app_env host "$host_display"
env "${app_environment[@]}" "$app" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
track_pid "$host_pid"
wait_until 'widget_shown "$work/host/tree.json" mainWindow' 300 || die "the host's window did not show"
DISPLAY=$host_display "$build/tools/fh-testpicture/fh-testpicture" show >"$work/picture.out" 2>/dev/null &
track_pid "$!"
wait_until 'host_online "$work/host/tree.json"' 300 || die "the host did not come online"
wait_line "$work/picture.out" ready 100 || die "the test picture did not show"

# One figure of a process's /proc status, in MB of 10^6 bytes ("VmRSS", "RssAnon"), or as counted
# ("Threads").
status_mb() { awk -v key="$2:" '$1 == key { printf "%.2f", $2 * 1024 / 1e6 }' "/proc/$1/status" 2>/dev/null; }
status_count() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status" 2>/dev/null; }
descriptors_of() { find "/proc/$1/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }

# Sessions one after another between the same host and one fh-session controller.
run_sessions() {
  local fifo=$work/controller.in ctl s frames closes threads_idle live=2 line
  mkfifo "$fifo"
  # Opened for reading and writing here, so that neither side waits for the other to open it.
  exec {ctl}<>"$fifo"
  "$build/tools/fh-session/fh-session" --role controller --api "$service_api" --pin-loopback <&"$ctl" \
    >"$work/controller.out" 2>"$work/controller.err" &
  controller_pid=$!
  track_pid "$controller_pid"
  count() { grep -c -- "$1" "$work/controller.out" 2>/dev/null || true; }
  wait_line "$work/controller.out" '"event":"authenticated"' 300 || die "the controller did not sign in to the service"
  # The host's threads while it serves no session: the count its session threads go back to.
  threads_idle=$(status_count "$host_pid" Threads)
  echo "== soak: $sessions sessions one after another between the same host tamberlowen-dev and an" \
    "fh-session controller, each live ${live} s (host 1280x720, the test picture moving)"
  echo "   session  host: RSS(MB) anonymous(MB) descriptors threads"
  : >"$work/sessions"
  for ((s = 1; s <= sessions; s++)); do
    frames=$(count '"event":"firstFrame"')
    closes=$(count '"phase":"closed')
    echo "connect $device_id $code" >&"$ctl"
    wait_until '[ "$(count "\"event\":\"firstFrame\"")" -gt "$frames" ]' 600 ||
      die "session $s: no picture reached the controller"
    wait_until '[ "$(widget_field "$work/host/tree.json" hostStatusPill text)" = "Session active" ]' 100 ||
      die "session $s: the host does not show its session"
    # Live for a while, pictures arriving.
    sleep "$live"
    kill -0 "$host_pid" 2>/dev/null || die "the host ended in session $s"
    echo "disconnect" >&"$ctl"
    wait_until '[ "$(count "\"phase\":\"closed")" -gt "$closes" ]' 200 ||
      die "session $s: the controller did not close it"
    wait_until '[ "$(widget_field "$work/host/tree.json" hostStatusPill text)" = Online ]' 200 ||
      die "session $s: the host did not come back online"
    # The session's pipeline and threads are gone once the threads are back to the idle count (a
    # pool may keep one of them a while longer).
    wait_until '[ "$(status_count "$host_pid" Threads)" -le "$threads_idle" ]' 20 || true
    line="$s $(status_mb "$host_pid" VmRSS) $(status_mb "$host_pid" RssAnon)"
    line+=" $(descriptors_of "$host_pid") $(status_count "$host_pid" Threads)"
    [ "$(wc -w <<<"$line")" = 5 ] || die "the host ended after session $s"
    echo "$line" >>"$work/sessions"
    awk '{ printf "session %4d  host %8.2f %8.2f %4d %4d\n", $1, $2, $3, $4, $5 }' <<<"$line"
  done
  awk -v last="$sessions" '
    { rss[$1] = $2; anon[$1] = $3; fds[$1] = $4; threads[$1] = $5 }
    END {
      printf "== the host after session 10: RSS %.1f MB, anonymous %.1f MB, %d descriptors, %d threads\n", rss[10], anon[10], fds[10], threads[10]
      printf "== the host after session %d: RSS %.1f MB, anonymous %.1f MB, %d descriptors, %d threads\n", last, rss[last], anon[last], fds[last], threads[last]
      growth = anon[last] - anon[10]
      if (growth <= 30) printf "goal met: anonymous memory %+.1f MB from session 10 to session %d (goal within 30 MB)\n", growth, last
      else printf "goal missed: anonymous memory %+.1f MB from session 10 to session %d (goal within 30 MB)\n", growth, last
    }' "$work/sessions"
}
if [ -n "$sessions" ]; then
  run_sessions
  exit 0
fi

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
