# Sourced by the tool scripts that wait on another process's output.
# wait_for FILE PATTERN [COUNT]: waits up to 20 s until COUNT lines (default 1) of FILE match the
# grep PATTERN; on time-out says so, shows FILE on standard error and returns 1.
wait_for() {
  local count
  for _ in $(seq 1 200); do
    count=$(grep -c -- "$2" "$1" 2>/dev/null)
    [ "${count:-0}" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1:" >&2
  cat "$1" >&2
  return 1
}
