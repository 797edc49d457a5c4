#!/usr/bin/env bash
# Host stalls under load: several host/controller pairs of fh-session processes at once (six by
# default), headless, meeting through one loopback test service that offers no relay, pinned to a
# few cores (0-3 by default) beside busy loops at a lower priority (six by default). In each pair
# the host is stopped (SIGSTOP) under its live session and continued (SIGCONT) three times: 60 s,
# 60 s and 70 s by default, each stall well past the outage deadline, so that the controller's ICE
# restarts go out while the host is stopped and are carried out again once it is back. The pairs
# begin their stalls a couple of seconds apart, so that hosts come back while others are busy too.
#
# For each stall it prints:
#   - the seconds from SIGCONT to both sides live again: both sides' phase live with their data
#     channels open and, when the controller's path went down (ICE "disconnected"), a restart since
#     and its path up again after that restart (the same reading as host_stall_e2e_test.cpp), timed
#     by when the lines were read;
#   - whether the pictures move after that: the controller's decoded frame count rises;
#   - whether a stale answer was installed, in either of two forms, each within one restart (the
#     lines from an iceRestartStarted to the next): the controller installed an answer
#     ("remoteDescription", restart, answer) and then said it "ignored an answer" (the host answers
#     offers in order, so the answer it installed was the answer to an earlier offer, installed as
#     the answer to the newer one); or it installed an answer after which its path never came up
#     before the next restart (an answer to an earlier offer carries credentials the newer
#     connection does not know; two such answers may arrive back to back and the older one be
#     installed while the newer is ignored, the lines in either order);
#   - how many restarts the controller made and how many answers it ignored, and whether the host
#     logged an ERROR for an answer it could not send ("remote offer failed"; with --answer-delay
#     such an answer is held instead, and dropped with an info line if it still cannot go out).
# Then one summary line of the figures. The run passes (exit status 0) when every stall came back
# live within 15 s of its SIGCONT with moving pictures and no stale answer installed.
#
# Load alone seldom lines the race of a late answer up: on code that installed any answer while an
# offer awaited one, runs with these defaults (and with hosts stopped a quarter of the time for 3 s
# after each SIGCONT) installed no stale answer in 36 stalls. Hosts whose answers leave half a
# second late (--answer-delay 500) showed it in 16 of 18 stalls there.
#
# Not in the default test suite: a run takes about five minutes and loads the machine on purpose.
#
# Usage: tests/tools/fh-session-e2e/host-stall-stress.sh [BUILD-DIR] [OPTION...]
#   BUILD-DIR           a build with fh-session and tamberlowen-test-service built (default: the
#                       TAMBERLOWEN_BUILD_DIR variable, else build)
#   --pairs N           host/controller pairs at once (default 6)
#   --stalls A,B,...    the lengths of each host's stalls in seconds (default 60,60,70)
#   --cores LIST        the cores everything this script starts is pinned to, as taskset takes
#                       them (default 0-3); "all" for no pinning
#   --busy N            busy loops (nice 10) beside the pairs, on the same cores (default 6)
#   --answer-delay MS   each host's answers reach the service MS milliseconds after they were made
#                       (fh-session --answer-delay, a test-only delay), as a slow host's would: its
#                       answer to an offer that waited while it was stopped leaves late, after its
#                       resume (default 0: off)
#   --logs DIR          keeps every process's output (with the time each line was read) in DIR,
#                       without the host's access code
# Exit status: 0 when every stall passed, 1 when one did not or the run could not go its course,
# 2 on a wrong command line.
#
# Everything it starts is stopped on exit (a stopped host is continued first), and its files go
# with its work folder. Traffic goes only to loopback: the service listens on 127.0.0.1 and the
# processes pin their candidates to loopback (--pin-loopback).
set -u

usage() {
  sed -n '/^# Usage:/,/^# 2 on a wrong/p' "$0" | sed 's/^# \{0,1\}//'
}
refuse() {
  echo "host-stall-stress.sh: $*" >&2
  usage >&2
  exit 2
}
whole() { [[ $1 =~ ^[0-9]+$ ]]; }

build=""
pairs=6
stalls="60,60,70"
cores="0-3"
busy=6
answer_delay=0
keep_logs=""
while [ $# -gt 0 ]; do
  case $1 in
    --help) usage; exit 0 ;;
    --pairs | --stalls | --cores | --busy | --answer-delay | --logs)
      [ $# -ge 2 ] || refuse "$1 needs a value"
      case $1 in
        --pairs) pairs=$2 ;;
        --stalls) stalls=$2 ;;
        --cores) cores=$2 ;;
        --busy) busy=$2 ;;
        --answer-delay) answer_delay=$2 ;;
        --logs) keep_logs=$2 ;;
      esac
      shift
      ;;
    -*) refuse "unknown option: $1" ;;
    *)
      [ -z "$build" ] || refuse "one build folder only (got $build and $1)"
      build=$1
      ;;
  esac
  shift
done
whole "$pairs" && [ "$pairs" -ge 1 ] && [ "$pairs" -le 12 ] || refuse "--pairs takes a whole number from 1 to 12"
[[ $stalls =~ ^[0-9]+(,[0-9]+)*$ ]] || refuse "--stalls takes whole seconds separated by commas, like 60,60,70"
IFS=, read -r -a stall_lengths <<<"$stalls"
for length in "${stall_lengths[@]}"; do
  [ "$length" -ge 1 ] && [ "$length" -le 600 ] || refuse "a stall lasts from 1 to 600 s, not $length"
done
whole "$busy" && [ "$busy" -le 32 ] || refuse "--busy takes a whole number from 0 to 32"
whole "$answer_delay" && [ "$answer_delay" -le 10000 ] || refuse "--answer-delay takes whole milliseconds from 0 to 10000"
[ "$cores" = all ] || [[ $cores =~ ^[0-9]+([-,][0-9]+)*$ ]] || refuse "--cores takes a list as taskset does (0-3, 0,2) or all"
build=${build:-${TAMBERLOWEN_BUILD_DIR:-build}}
[ -d "$build" ] || { echo "host-stall-stress.sh: no build folder $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
session=$build/tools/fh-session/fh-session
for program in "$session" "$build/tools/tamberlowen-test-service/tamberlowen-test-service"; do
  [ -x "$program" ] || { echo "host-stall-stress.sh: $program is not built" >&2; exit 1; }
done
if [ -n "$keep_logs" ]; then
  mkdir -p "$keep_logs" || exit 1
  keep_logs=$(cd "$keep_logs" && pwd)
fi
command -v perl >/dev/null || { echo "host-stall-stress.sh: perl is needed to time the lines" >&2; exit 1; }
cd "$(dirname "$0")/../../.." || exit 1

. tests/support/session-lib.sh
session_begin
private_home "$work"
start_private_buses
unset DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE
export FH_DEBUG=1

# The bound of the pass: live again this soon after SIGCONT (the longest wait for a restart carried
# out again, 10 s, and time to connect). Waits go on past it, to measure a slower return too.
back_within=15
# Longest wait for a stall's return, for a session to go live, and for pictures to move.
return_patience=60
live_patience=120
picture_patience=20

# Everything started from here on runs on the chosen cores: the service, the pairs, the busy loops
# and this script's own polling.
if [ "$cores" != all ]; then
  taskset -p -c "$cores" $$ >/dev/null || session_fail "taskset could not pin this script to cores $cores"
fi

# Busy loops that end by themselves after an hour at the latest (a run takes minutes).
for ((i = 1; i <= busy; i++)); do
  # shellcheck disable=SC2016 # expanded by the loop's own shell
  nice -n 10 bash -c 'end=$((SECONDS + 3600)); while [ "$SECONDS" -lt "$end" ]; do :; done' &
  track_pid "$!"
done

start_test_service "$build"

# stamp: each line prefixed with the time it was read (seconds since 1970, to the millisecond).
stamp() { perl -MTime::HiRes=time -ne 'BEGIN { $| = 1 } printf "%.3f %s", time, $_'; }

host_pid=() host_fd=() controller_fd=()
# start_side SIDE PAIR ARG...: one fh-session, its commands through a FIFO held open here, its
# standard output and error together, each line timed, in $work/SIDE-PAIR.log.
start_side() {
  local side=$1 pair=$2 fd
  shift 2
  mkfifo "$work/$side-$pair.in"
  exec {fd}<>"$work/$side-$pair.in"
  "$session" --role "$side" --api "$service_api" --pin-loopback "$@" <&"$fd" \
    > >(stamp >"$work/$side-$pair.log") 2>&1 &
  track_pid "$!"
  if [ "$side" = host ]; then host_pid[pair]=$! host_fd[pair]=$fd; else controller_fd[pair]=$fd; fi
}
for ((p = 1; p <= pairs; p++)); do
  if [ "$answer_delay" -gt 0 ]; then
    start_side host "$p" --unattended --synthetic --answer-delay "$answer_delay"
  else
    start_side host "$p" --unattended --synthetic
  fi
  start_side controller "$p"
done

driver_pids=()
# First on exit: the stall drivers end (none stops a host again), then every host is continued so
# that it can end when told; the logs are kept when asked, without the host's access code.
session_before_cleanup() {
  local pid
  for pid in "${driver_pids[@]}"; do session_running "$pid" && kill "$pid" 2>/dev/null; done
  for pid in "${driver_pids[@]}"; do wait "$pid" 2>/dev/null; done
  for pid in "${host_pid[@]}"; do session_running "$pid" && kill -CONT "$pid" 2>/dev/null; done
  if [ -n "$keep_logs" ]; then
    for log in "$work"/host-*.log "$work"/controller-*.log "$work"/results; do
      [ -f "$log" ] && grep -v accessCode "$log" >"$keep_logs/${log##*/}"
    done
  fi
  return 0
}
session_fail_details() {
  for log in "$work"/host-*.log "$work"/controller-*.log; do
    [ -s "$log" ] && { echo "--- the last lines of ${log##*/}:"; tail -n 8 "$log" | grep -v accessCode; }
  done
}

# The pairs sign in; each controller connects to its host; each session is live with pictures.
device_ids=() codes=()
for ((p = 1; p <= pairs; p++)); do
  wait_line "$work/host-$p.log" '"event":"authenticated"' $((live_patience * 10)) ||
    session_fail "host $p did not sign in to the service"
  wait_line "$work/controller-$p.log" '"event":"authenticated"' $((live_patience * 10)) ||
    session_fail "controller $p did not sign in to the service"
  echo print-device-id >&"${host_fd[p]}"
  echo print-access-code >&"${host_fd[p]}"
  wait_line "$work/host-$p.log" '"accessCode"' 200 || session_fail "host $p did not tell its access code"
  host_credentials "$work/host-$p.log" || session_fail "host $p did not tell its Device ID and access code"
  device_ids[p]=$device_id codes[p]=$code
done

# The number of lines in a log so far.
lines_of() { local count; count=$(wc -l <"$1"); echo "${count// /}"; }

# frames PAIR: the controller's decoded frame count now (nothing while it has no frame).
frames() {
  local log=$work/controller-$1.log from reply=""
  from=$(lines_of "$log")
  echo "sample-remote-pixel 0.5 0.5" >&"${controller_fd[$1]}"
  for _ in $(seq 50); do
    reply=$(tail -n +"$((from + 1))" "$log" | grep -m 1 -e '"reply":"sample-remote-pixel"' -e '"reply":"error"')
    [ -n "$reply" ] && break
    sleep 0.1
  done
  grep -o '"frames":[0-9]*' <<<"$reply" | cut -d: -f2
}

# pictures_move PAIR: a frame count, then a higher one, within the patience each.
pictures_move() {
  local first="" now="" deadline=$((SECONDS + picture_patience))
  while [ -z "$first" ] && [ "$SECONDS" -lt "$deadline" ]; do first=$(frames "$1") || true; [ -n "$first" ] || sleep 0.2; done
  [ -n "$first" ] || return 1
  deadline=$((SECONDS + picture_patience))
  while [ "$SECONDS" -lt "$deadline" ]; do
    now=$(frames "$1") || true
    [ -n "$now" ] && [ "$now" -gt "$first" ] && return 0
    sleep 0.2
  done
  return 1
}

# live_since PAIR HOST-FROM CONTROLLER-FROM AT: the time (seconds since 1970) at which both sides
# were first live again from AT on, reading the lines after the given line numbers for the
# controller's outage; nothing while they are not. Both logs are read together in time order.
live_since() {
  {
    awk -v tag=H -v from="$2" '{ $2 = tag " " (NR > from) " " $2; print }' "$work/host-$1.log"
    awk -v tag=C -v from="$3" '{ $2 = tag " " (NR > from) " " $2; print }' "$work/controller-$1.log"
  } | sort -s -n -k1,1 | awk -v at="$4" '
    function live() { return hp && hd && cp && cd && (!down || up) }
    $1 + 0 >= at + 0 && !checked { checked = 1; if (live()) { print at; exit } }
    {
      side = $2; fresh = $3
      if ($0 ~ /"property":"phase",/) {
        value = ($0 ~ /"property":"phase","value":"live"/)
        if (side == "H") hp = value; else cp = value
      } else if ($0 ~ /"property":"dataChannelsOpen",/) {
        value = ($0 ~ /"property":"dataChannelsOpen","value":true/)
        if (side == "H") hd = value; else cd = value
      } else if (side == "C" && fresh) {
        if ($0 ~ /"event":"ice","state":"disconnected"/ && !down) down = 1
        else if ($0 ~ /"event":"iceRestartStarted"/ && down) restarted = 1
        else if ($0 ~ /"event":"ice","state":"(connected|completed)"/ && restarted) up = 1
      }
      if ($1 + 0 >= at + 0 && live()) { print $1; exit }
    }'
}

# stale_answers LOG FROM AT: the stale answers installed in LOG after line FROM (see the header),
# as "stale|followed-by-an-ignored-one|restarts|ignored", and each one's lines (with their seconds
# after AT) on standard error.
stale_answers() {
  tail -n +"$(($2 + 1))" "$1" | awk -v at="$3" '
    function seconds() { return sprintf("%+.3f s", $1 - at) }
    function line() { return seconds() " " substr($0, index($0, " ") + 1) }
    function segmentEnds(until) {
      if (installed != "" && !up) {
        print "    answer installed, its path never up: " installed > "/dev/stderr"
        print "    until:                               " until > "/dev/stderr"
      }
      if (installed != "" && (!up || counted)) stale++
      installed = ""; up = 0; counted = 0
    }
    /"event":"iceRestartStarted"/ { segmentEnds(line()); restarts++ }
    # The path may come up a moment before the installation reports itself.
    /"event":"remoteDescription","restart":true,"type":"answer"/ { segmentEnds(line()); installed = line(); up = iceUp }
    /"event":"ice","state":"(connected|completed)"/ { iceUp = 1; if (installed != "") up = 1 }
    /"event":"ice","state":"(new|checking|disconnected|failed|closed)"/ { iceUp = 0 }
    /ignored an answer/ {
      ignored++
      if (installed != "" && !counted) {
        followed++; counted = 1
        print "    answer installed:                    " installed > "/dev/stderr"
        print "    then:                                " line() > "/dev/stderr"
      }
    }
    END { segmentEnds("the last line read")
          printf "%d|%d|%d|%d\n", stale, followed, restarts, ignored }'
}

# reconnect PAIR: after a session that ended, connects again and waits for it to be live with
# pictures; fails when it does not come.
reconnect() {
  local from
  from=$(lines_of "$work/controller-$1.log")
  echo disconnect >&"${controller_fd[$1]}"
  sleep 1
  echo "connect ${device_ids[$1]} ${codes[$1]}" >&"${controller_fd[$1]}"
  for _ in $(seq $((live_patience * 5))); do
    tail -n +"$((from + 1))" "$work/controller-$1.log" | grep -q '"property":"phase","value":"live"' && break
    sleep 0.2
  done
  pictures_move "$1"
}

# stall_pair PAIR: the stalls of one pair, one after another; one result line for each in
# $work/results: pair, stall, length, seconds to live (or "none"), pictures, stale answers
# installed, how many of them an ignored one followed, restarts, ignored answers, host errors, load
# average at SIGCONT.
stall_pair() {
  local pair=$1 n=0 length host_from controller_from host_log=$work/host-$1.log controller_log=$work/controller-$1.log
  local continued live_at after pictures figures errors load end
  trap 'kill -CONT "${host_pid[pair]}" 2>/dev/null; exit 143' TERM
  sleep $(((pair - 1) * 2))
  for length in "${stall_lengths[@]}"; do
    n=$((n + 1))
    host_from=$(lines_of "$host_log")
    controller_from=$(lines_of "$controller_log")
    kill -STOP "${host_pid[pair]}" || return 1
    end=$((SECONDS + length))
    while [ "$SECONDS" -lt "$end" ]; do sleep 0.5; done
    kill -CONT "${host_pid[pair]}"
    continued=$EPOCHREALTIME
    read -r load _ </proc/loadavg
    live_at=""
    end=$((SECONDS + return_patience))
    while [ -z "$live_at" ] && [ "$SECONDS" -lt "$end" ]; do
      live_at=$(live_since "$pair" "$host_from" "$controller_from" "$continued")
      [ -n "$live_at" ] || sleep 0.2
    done
    if [ -n "$live_at" ]; then
      after=$(awk -v a="$live_at" -v b="$continued" 'BEGIN { printf "%.1f", a - b }')
      if pictures_move "$pair"; then pictures=moving; else pictures=still; fi
    else
      after=none pictures=none
    fi
    figures=$(stale_answers "$controller_log" "$controller_from" "$continued" 2>"$work/stale-$pair-$n")
    errors=$(tail -n +"$((host_from + 1))" "$host_log" | grep -c 'ERROR remote offer failed')
    echo "$pair $n $length $after $pictures ${figures//|/ } $errors $load" >>"$work/results"
    if [ -s "$work/stale-$pair-$n" ]; then
      { echo "pair $pair, stall $n:"; cat "$work/stale-$pair-$n"; } >>"$work/excerpts"
    fi
    # A session that ended (or never came back) is connected again for the next stall.
    if [ "$after" = none ] || ! grep '"property":"phase"' "$controller_log" | tail -n 1 | grep -q '"live"'; then
      reconnect "$pair" || { echo "pair $pair: the session could not be connected again" >>"$work/excerpts"; return 1; }
    fi
    sleep 5
  done
}

for ((p = 1; p <= pairs; p++)); do
  echo "connect ${device_ids[p]} ${codes[p]}" >&"${controller_fd[p]}"
done
for ((p = 1; p <= pairs; p++)); do
  wait_line "$work/controller-$p.log" '"property":"phase","value":"live"' $((live_patience * 10)) ||
    session_fail "pair $p: the session did not go live"
  pictures_move "$p" || session_fail "pair $p: no pictures arrived"
done
echo "== $pairs pairs live (no relay), stalls of ${stalls//,/ s, } s each, cores $cores, $busy busy loops (nice 10)," \
  "answers delayed ${answer_delay} ms; started $(date -u +%H:%M:%S) UTC"

: >"$work/results"
started=$SECONDS
for ((p = 1; p <= pairs; p++)); do
  stall_pair "$p" &
  driver_pids+=("$!")
  track_pid "$!"
done
# Each driver ends by itself: its stalls, and each wait bounded.
bound=$(( (pairs - 1) * 2 + ${#stall_lengths[@]} * (return_patience + 2 * picture_patience + 20 + live_patience) ))
for length in "${stall_lengths[@]}"; do bound=$((bound + length)); done
for pid in "${driver_pids[@]}"; do
  while session_running "$pid" && [ $((SECONDS - started)) -lt "$bound" ]; do sleep 1; done
done
for pid in "${driver_pids[@]}"; do
  session_running "$pid" && session_fail "a stall driver was still running after $bound s"
done
driver_pids=()

echo "   pair stall length  live-after  pictures  stale (ignored after)  restarts  ignored  host-errors  load"
sort -n -k1,1 -k2,2 "$work/results" | awk '{ printf "   %4d %5d %5ds %9s%s %9s %9d (%d) %16d %8d %12d  %s\n", $1, $2, $3, $4, ($4 == "none" ? "" : "s"), $5, $6, $7, $8, $9, $10, $11 }'
[ -s "$work/excerpts" ] && cat "$work/excerpts"
expected=$((pairs * ${#stall_lengths[@]}))
awk -v expected="$expected" -v bound="$back_within" -v elapsed="$((SECONDS - started))" '
  { n++; load[n] = $11 + 0; stale += $6; followed += $7; restarts += $8; ignored += $9; errors += $10
    if ($4 != "none") { live++; t[live] = $4 + 0 }
    if ($4 != "none" && $4 + 0 <= bound && $5 == "moving" && $6 == 0) good++
    if ($5 == "moving") moving++ }
  END {
    for (i = 1; i <= live; i++) for (j = i + 1; j <= live; j++) if (t[j] < t[i]) { x = t[i]; t[i] = t[j]; t[j] = x }
    lo = 1e9; hi = 0
    for (i = 1; i <= n; i++) { if (load[i] < lo) lo = load[i]; if (load[i] > hi) hi = load[i] }
    median = live ? (live % 2 ? t[(live + 1) / 2] : (t[live / 2] + t[live / 2 + 1]) / 2) : 0
    printf "summary: %d of %d stalls live within %d s of SIGCONT with pictures moving and no stale answer;", good + 0, expected, bound
    printf " live after SIGCONT min %.1f s, median %.1f s, max %.1f s (%d of %d live);", live ? t[1] : 0, median, live ? t[live] : 0, live, n
    printf " pictures moving after %d; stale answers installed %d (%d followed by an ignored one); answers ignored %d; restarts %d;", moving + 0, stale + 0, followed + 0, ignored + 0, restarts + 0
    printf " host ERROR lines for unsendable answers %d; load average at SIGCONT %.1f-%.1f; %d s\n", errors + 0, n ? lo : 0, hi, elapsed
    exit !(good == expected)
  }' <(sort -n -k1,1 -k2,2 "$work/results")
