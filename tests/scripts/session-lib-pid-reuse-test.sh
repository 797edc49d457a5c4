#!/usr/bin/env bash
# The sessions' clean-up signals only what the session started. A tracked process that ended, and
# whose pid the system has since given to another program, is neither stopped with the rest nor
# counted as running. The pid is handed on for real: in a pid namespace of our own (a user
# namespace makes that possible without being root), where nothing else starts processes, the
# next pid is set to the ended process's.
# Usage: session-lib-pid-reuse-test.sh REPO
set -u
repo=$1
exec unshare --user --map-root-user --pid --fork --mount-proc bash -c '
  set -u
  . "$1/tests/support/session-lib.sh"
  fail() { echo "FAIL: $*" >&2; [ -n "${other:-}" ] && kill "$other" 2>/dev/null; exit 1; }
  session_begin
  sleep 30 &
  kept=$!
  track_pid "$kept" "long process"
  sleep 0.01 &
  ended=$!
  track_pid "$ended" "short process"
  wait "$ended"
  # The next process started gets the ended one'"'"'s pid: another program, not tracked.
  echo $((ended - 1)) >/proc/sys/kernel/ns_last_pid || fail "the next pid cannot be set"
  sleep 30 &
  other=$!
  [ "$other" = "$ended" ] || fail "the pid was not handed on ($ended, then $other)"
  session_running "$ended" && fail "a tracked process whose pid was handed on counts as running"
  session_running "$kept" || fail "a tracked process that runs counts as ended"
  session_cleanup
  session_running "$kept" && fail "the session did not stop its own process"
  kill -0 "$other" 2>/dev/null || fail "the session stopped another program that had the pid of one of its ended processes"
  kill "$other"
  echo "ok: pid $ended handed on and left alone, pid $kept stopped"
' session-lib-pid-reuse-test "$repo"
