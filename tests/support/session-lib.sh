# Sourced by the scripts that run whole sessions (scripts/run.sh, scripts/run-session.sh and the
# end-to-end tests): a work folder, private X displays, private D-Bus buses, bounded waits and a
# list of started processes that are stopped on exit, the servers (X displays, buses, the test
# service) after the processes that use them.
#
# Local sockets have short paths (Qt's take at most 106 characters, the kernel's 107), so what
# holds them (the runtime folders, the buses) is not in the work folder, which lives in $TMPDIR
# however long its name, but in a short owner-only folder of its own ($session_sockets, at most
# session_sockets_parent_limit + 19 characters) in $XDG_RUNTIME_DIR, else /tmp, else $TMPDIR:
# the first that is short enough and writable. It is removed with the work folder.
#
# Usage:
#   . tests/support/session-lib.sh
#   session_begin              # makes $work and installs the EXIT trap (call once, early)
#   start_xvfb host 1280x720   # sets started_display (":N")
#   some-program & track_pid $!
#   some-server & track_server_pid $!   # stopped after every other process
#   wait_line "$work/out" '^ready' 100 || session_fail "no ready line"
#
# A script may define session_fail_details (called by session_fail before it exits, to show logs)
# and session_before_cleanup (called first on exit, while everything still runs). Every wait polls
# with a bound: a count of tenths of a second, never a fixed sleep for something to happen.
#
# A script whose every started process must run until the end calls session_watch after
# session_begin: from then on every bounded wait (and session_alive, for a script's own loops)
# fails the script within a tenth of a second of a tracked process ending, naming it with its exit
# status and printing the last lines of its logs, instead of waiting for its time-out. Scripts that
# end a process of theirs on purpose leave it off (or call unwatch_pid first).
# Needs bash (arrays); works under set -eu. Never prints the credentials it reads.

session_pids=()
work=""
session_sockets=""
# The longest parent of session_sockets: a runtime folder in it named after a side of up to 18
# characters, with an application's instance socket (35 characters), stays within 106.
session_sockets_parent_limit=32
session_watching=0
# For each tracked process given a name: its name, and its log files separated by newlines.
declare -A session_names=()
declare -A session_logs=()
# For each tracked process: its start time (clock ticks after boot), or "gone" when it had
# already ended when it was tracked.
declare -A session_starts=()

# Stops a failing script: the message on standard error, the script's details, exit 1.
session_fail() {
  echo "FAIL: $*" >&2
  if declare -F session_fail_details >/dev/null; then session_fail_details >&2; fi
  exit 1
}

# Makes the work folder ($work) and the sockets' folder ($session_sockets), both removed on exit
# with everything in them, and installs the clean-up. Fails at once, naming TMPDIR and its length,
# when no parent for the sockets' folder is short enough and writable.
session_begin() {
  local tmp=${TMPDIR:-/tmp} parent
  work=$(mktemp -d "$tmp/tamberlowen-session.XXXXXX") ||
    session_fail "no work folder could be made in TMPDIR ($tmp, ${#tmp} characters)"
  trap session_cleanup EXIT
  for parent in "${XDG_RUNTIME_DIR:-}" /tmp "$tmp"; do
    [[ "$parent" == /* ]] && [ "${#parent}" -le "$session_sockets_parent_limit" ] && [ -d "$parent" ] &&
      [ -w "$parent" ] || continue
    session_sockets=$(mktemp -d "${parent%/}/tamberlowen-XXXXXX" 2>/dev/null) && break
    session_sockets=""
  done
  [ -n "$session_sockets" ] || session_fail "no folder is short enough for this session's sockets: XDG_RUNTIME_DIR" \
    "and /tmp cannot be used, and TMPDIR ($tmp) has ${#tmp} characters, more than $session_sockets_parent_limit"
  # A signal ends the script through its EXIT trap (a script may trap them itself after this).
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# track_pid PID [NAME [LOG...]]: stops PID on exit; with a name, session_watch watches it and
# prints the last lines of its logs when it ends early. The process's start time is kept with its
# pid: a pid is used again by the system once its process has ended and been reaped (at most 32768
# pids on many machines, soon used up by a busy test run), and a signal for a process of ours that
# ended must never reach another program (another test's X server, say) that now has its pid.
track_pid() {
  session_pids+=("$1")
  if session_read_stat "$1"; then session_starts[$1]=$session_stat_start; else session_starts[$1]=gone; fi
  if [ $# -ge 2 ]; then
    session_names[$1]=$2
    session_logs[$1]=$(printf '%s\n' "${@:3}")
  fi
}

# track_server_pid PID [NAME [LOG...]]: as track_pid, for a server the other processes connect to
# (an X server, a bus, the test service, a relay): on exit it is stopped only once the others have
# ended, so none of them sees its server go away while it is still running (a Qt application whose
# X server ends first says "The X11 connection broke").
session_server_pids=()
track_server_pid() {
  session_server_pids+=("$1")
  track_pid "$@"
}

session_watch() { session_watching=1; }
unwatch_pid() { unset "session_names[$1]" "session_logs[$1]"; }

# session_alive: fails the script when a watched process has ended (see session_watch).
session_alive() {
  [ "$session_watching" = 1 ] || return 0
  local pid status log
  for pid in "${!session_names[@]}"; do
    session_running "$pid" && continue
    # The exit status of a child of this shell; another process's (a forked daemon) is unknown.
    wait "$pid" 2>/dev/null && status=0 || status=$?
    {
      if [ "$status" = 127 ]; then
        echo "FAIL: the ${session_names[$pid]} ended early"
      elif [ "$status" -gt 128 ]; then
        echo "FAIL: the ${session_names[$pid]} ended early, by signal $((status - 128))"
      else
        echo "FAIL: the ${session_names[$pid]} ended early, with exit status $status"
      fi
      while IFS= read -r log; do
        [ -n "$log" ] || continue
        if [ -s "$log" ]; then
          echo "--- the last lines of ${log##*/}:"
          tail -n 20 "$log"
        fi
      done <<<"${session_logs[$pid]}"
    } >&2
    exit 1
  done
  return 0
}

# Stops every tracked process in two waves: first every process that is not a server, then the
# servers (track_server_pid), so that a process is never left without its display, bus or service
# while it ends. Each wave sends SIGTERM to all of its processes at once (newest first), gives them
# up to five seconds to end, then SIGKILL to any left: a wave takes as long as its slowest process,
# not the sum of them all. Then removes $work and the sockets' folder. Runs once.
session_cleanup() {
  trap - EXIT
  if declare -F session_before_cleanup >/dev/null; then session_before_cleanup || true; fi
  local pid server clients=() servers=()
  for pid in "${session_pids[@]}"; do
    for server in "${session_server_pids[@]}"; do [ "$pid" = "$server" ] && continue 2; done
    clients+=("$pid")
  done
  for pid in "${session_pids[@]}"; do
    for server in "${session_server_pids[@]}"; do [ "$pid" = "$server" ] && servers+=("$pid") && break; done
  done
  session_stop_wave "${clients[@]}"
  session_stop_wave "${servers[@]}"
  session_pids=()
  session_server_pids=()
  if [ -n "$work" ]; then rm -rf "$work"; fi
  if [ -n "$session_sockets" ]; then rm -rf "$session_sockets"; fi
  return 0
}

# session_read_stat PID: sets session_stat_state (R, S, Z, ...) and session_stat_start (the start
# time in clock ticks after boot) from /proc; fails when no process has that pid.
session_stat_state=""
session_stat_start=""
session_read_stat() {
  local stat fields
  session_stat_state="" session_stat_start=""
  { read -r stat </proc/"$1"/stat; } 2>/dev/null || return 1
  # The command name (field 2) may hold spaces and parentheses: the fields after it follow the last ")".
  read -r -a fields <<<"${stat##*) }"
  session_stat_state=${fields[0]} session_stat_start=${fields[19]}
}

# session_running PID: whether the process still runs. One that has ended but is not yet reaped (a
# forked daemon's, which only init collects) has ended; so has a tracked one whose pid now belongs
# to a process started later.
session_running() {
  session_read_stat "$1" || return 1
  [ "$session_stat_state" != Z ] || return 1
  [ -z "${session_starts[$1]:-}" ] || [ "${session_starts[$1]}" = "$session_stat_start" ]
}

# session_stop_wave PID...: SIGTERM to each that still runs (the last first), up to five seconds
# for all to end, SIGKILL to any left, and their exit statuses collected. A process that ended
# before gets no signal (see track_pid).
session_stop_wave() {
  local i pid running pids=("$@")
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    if session_running "${pids[i]}"; then kill "${pids[i]}" 2>/dev/null || true; fi
  done
  for _ in $(seq 50); do
    running=0
    for pid in "${pids[@]}"; do
      if session_running "$pid"; then running=1 && break; fi
    done
    [ "$running" = 1 ] || break
    sleep 0.05
  done
  for pid in "${pids[@]}"; do
    if session_running "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
    # Not waited for when its pid is another process's now (which could be a later child of ours).
    if session_read_stat "$pid" && [ "${session_starts[$pid]:-}" != "$session_stat_start" ]; then continue; fi
    wait "$pid" 2>/dev/null || true
  done
}

# holds_loopback_udp_port PID PORT: whether process PID has a UDP socket bound to 127.0.0.1:PORT
# (the socket's inode in /proc/net/udp, among the process's descriptors).
holds_loopback_udp_port() {
  local inode fd
  for inode in $(awk -v local="$(printf '0100007F:%04X' "$2")" '$2 == local { print $10 }' /proc/net/udp); do
    for fd in /proc/"$1"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
    done
  done
  return 1
}

# wait_line FILE PATTERN [TENTHS]: waits (default 20 s) until a line of FILE matches the grep
# PATTERN; returns 1 on time-out.
wait_line() {
  for _ in $(seq "${3:-200}"); do grep -q -- "$2" "$1" 2>/dev/null && return 0; session_alive; sleep 0.1; done
  return 1
}

# wait_until CONDITION [TENTHS]: waits (default 20 s) until the shell condition (evaluated each
# time) holds; returns 1 on time-out.
wait_until() {
  for _ in $(seq "${2:-200}"); do eval "$1" && return 0; session_alive; sleep 0.1; done
  return 1
}

# private_home DIR: points HOME, the XDG folders and TMPDIR of this shell (and what it starts) into
# DIR, and the runtime folder to "runtime" in the sockets' folder, owner-only. Nothing of the
# user's home is read or written after.
private_home() {
  export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache"
  export XDG_RUNTIME_DIR="$session_sockets/runtime" TMPDIR="$1/tmp"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# start_xvfb NAME SIZE: a private Xvfb (SIZE as 1280x720, 24-bit, no TCP) that picks its own
# display number (-displayfd); sets started_display. Runs in this shell (not in a command
# substitution) so the server's pid reaches the list.
started_display=""
start_xvfb() {
  begin_xvfb "$1" "$2"
  await_xvfb "$1"
}

# begin_xvfb NAME SIZE starts the same server without waiting for it, so that other work (another
# server, the service) starts meanwhile; await_xvfb NAME then waits for it and sets started_display.
# The server writes its display number and a line end to a file of the work folder (a regular file,
# read whole each turn: bash's `read -t` on a pipe can lose a line end that arrives as its time runs
# out, and the server writes the number and the line end apart).
declare -A xvfb_pids=()
begin_xvfb() {
  local fd
  exec {fd}>"$work/display-$1"
  Xvfb -displayfd "$fd" -screen 0 "$2x24" -nolisten tcp -noreset >"$work/xvfb-$1.log" 2>&1 &
  xvfb_pids[$1]=$!
  exec {fd}>&-
  track_server_pid "${xvfb_pids[$1]}" "X server of the $1" "$work/xvfb-$1.log"
}
await_xvfb() {
  local pid=${xvfb_pids[$1]} display=""
  # Up to 60 s, for a machine under heavy load. A server that ends meanwhile is noticed at once,
  # even when the script does not watch its processes.
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    # Succeeds only once the line end is there.
    if read -r display <"$work/display-$1"; then break; fi
    display=""
    session_alive
    session_running "$pid" || break
    sleep 0.05
  done
  unset "xvfb_pids[$1]"
  if [ -z "$display" ]; then
    if session_running "$pid"; then
      echo "the X server of the $1 named no display within 60 s; it and its children:" >&2
      ps -o pid,stat,wchan:32,etime,time,args -p "$pid" --ppid "$pid" >&2 2>/dev/null
    else
      echo "the X server of the $1 ended before it named its display" >&2
    fi
    echo "--- the last lines of xvfb-$1.log:" >&2
    tail -n 20 "$work/xvfb-$1.log" >&2
    session_fail "Xvfb did not start"
  fi
  started_display=":$display"
}

# start_private_buses: two empty D-Bus daemons of our own, one as the session bus and one standing
# in for the system bus, listening in the sockets' folder; exports both addresses, so what starts
# after reaches neither real bus (no desktop notifications, tray item, keyring or power lock of the
# user's session). Nothing is activated on them. A daemon that cannot start fails the script with
# its own words.
start_private_buses() {
  local root="$session_sockets/buses" name
  mkdir -p -m 700 "$root"
  cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  for name in session system; do
    # --fork returns once the daemon listens, with its address and pid in the two files.
    if ! dbus-daemon --config-file="$root/bus.conf" --fork --print-address=3 --print-pid=4 \
      3>"$root/$name-address" 4>"$root/$name-pid" 2>"$work/dbus-$name.err"; then
      session_fail "dbus-daemon did not start the private $name bus:" "$(tail -n 20 "$work/dbus-$name.err")"
    fi
    track_server_pid "$(cat "$root/$name-pid")" "private $name bus" "$work/dbus-$name.err"
  done
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/session-address")
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$root/system-address")
  export DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
}

# start_test_service BUILD [ARG...]: the loopback test service on an ephemeral port; sets
# service_port and service_api ("http://127.0.0.1:PORT"). begin_test_service and
# await_test_service split it in two, like begin_xvfb and await_xvfb.
service_port=""
service_api=""
start_test_service() {
  begin_test_service "$@"
  await_test_service
}
begin_test_service() {
  local build=$1
  shift
  "$build/tools/tamberlowen-test-service/tamberlowen-test-service" --print-port "$@" >"$work/service.out" \
    2>"$work/service.err" &
  track_server_pid "$!" "test service" "$work/service.err"
}
await_test_service() {
  wait_line "$work/service.out" . 100 || session_fail "the test service did not start"
  service_port=$(head -n 1 "$work/service.out")
  service_api="http://127.0.0.1:$service_port"
}

# app_folders SIDE ROLE [SETTING...]: the folders of one development application (settings naming
# its role and the further settings lines, identity folder 0700) under $work/SIDE, and its runtime
# folder (0700), for its instance socket, as SIDE in the sockets' folder; prints nothing.
app_folders() {
  local root="$work/$1" setting
  mkdir -p "$root/home" "$root/config/FarHand" "$root/data" "$root/cache"
  mkdir -p -m 700 "$root/identity" "$session_sockets/$1"
  { printf '[General]\nfh.role=%s\n' "$2"; for setting in "${@:3}"; do printf '%s\n' "$setting"; done; } \
    >"$root/config/FarHand/FarHand.ini"
}

# app_env SIDE DISPLAY: sets app_environment to what one development application runs with (for
# env): its folders, its display, the loopback service ($service_api) and ICE, its widget tree in
# $work/SIDE/tree.json, and the line it prints for every remote picture it paints.
app_environment=()
app_env() {
  local root="$work/$1"
  app_environment=(HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
    XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$session_sockets/$1" DISPLAY="$2" QT_QPA_PLATFORM=xcb
    TOLVANE_API_BASE_URL="$service_api" TOLVANE_DEV_IDENTITY_DIR="$root/identity" TOLVANE_DEV_LOOPBACK_ICE=1
    TOLVANE_DEV_WIDGET_TREE="$root/tree.json" TOLVANE_DEV_FRAME_TIMES=1)
}

# host_device_id TREE: sets device_id to the Device ID a host application's window shows ("255 236
# 936" in the label inside hostDeviceID), digits only; returns 1 while it shows none.
host_device_id() {
  device_id=$(jq -r '.widgets as $all | first($all | to_entries[] | select(.value.objectName == "hostDeviceID"
    and .value.visible) | .key) as $display | first($all[] | select(.parent == $display
    and (.class | endswith("FittingLabel")))) | .text' "$1" 2>/dev/null | tr -d ' ')
  [[ "$device_id" =~ ^[0-9]{9}$ ]]
}

# host_online TREE: whether the host application's window says Online and shows a Device ID (which
# it sets in device_id, as host_device_id does).
host_online() { [ "$(widget_field "$1" hostStatusPill text)" = Online ] && host_device_id "$1"; }

# app_error_tails SIDE...: the last lines each application wrote to $work/SIDE.err, for a script's
# session_fail_details; those that wrote nothing are left out.
app_error_tails() {
  local side
  for side in "$@"; do
    [ -s "$work/$side.err" ] && { echo "--- the $side said:"; tail -n 20 "$work/$side.err"; }
  done
  return 0
}

# host_credentials FILE: reads the Device ID and access code an fh-session host printed (after
# print-device-id and print-access-code) into device_id and code. Never echoes them.
device_id=""
code=""
host_credentials() {
  device_id=$(grep -o '"deviceID":"[0-9]*"' "$1" | head -n 1 | cut -d'"' -f4)
  code=$(grep -o '"accessCode":"[^"]*"' "$1" | head -n 1 | cut -d'"' -f4)
  [ -n "$device_id" ] && [ -n "$code" ]
}

# widget TREE NAME: "X Y W H" (screen pixels) of the first visible widget so named in the widget
# tree file the development application writes; nothing when there is none.
widget() {
  jq -r --arg name "$2" \
    'first(.widgets[] | select(.objectName == $name and .visible)) | "\(.x) \(.y) \(.width) \(.height)"' \
    "$1" 2>/dev/null
}

# widget_shown TREE NAME: whether a visible widget so named is in the tree. Runs no command
# substitution, so it suits the long waits a signal may interrupt: bash 5.2 may end itself without
# running its trap when a signal arrives while it waits for a command substitution.
widget_shown() {
  jq -e --arg name "$2" 'any(.widgets[]; .objectName == $name and .visible)' "$1" >/dev/null 2>&1
}

# widget_field TREE NAME KEY: one value of the first visible widget so named.
widget_field() {
  jq -r --arg name "$2" --arg key "$3" 'first(.widgets[] | select(.objectName == $name and .visible)) | .[$key]' \
    "$1" 2>/dev/null
}

# picture_settled BUILD DISPLAY WINDOW IMAGE X Y W H [TENTHS-BUDGET]: grabs the window into IMAGE
# until the test picture (1280x720, aspect-fit in the rectangle X Y W H of the window) is found in
# two grabs in a row, skipping the toolbar's band at the top and the gesture palette's corner.
# The last check's output is in $work/check.out. Returns 1 when it never settles.
picture_settled() {
  local build=$1 display=$2 window=$3 image=$4 x=$5 y=$6 w=$7 h=$8 agreed=0
  for _ in $(seq "${9:-60}"); do
    DISPLAY=$display "$build/tools/fh-grab/fh-grab" --window "$window" "$image" >/dev/null 2>&1
    if "$build/tools/fh-testpicture/fh-testpicture" check "$image" "$x" "$y" "$w" "$h" --fit 1280 720 \
      --exclude "0,0,$w,80" --exclude "$((w - 120)),$((h - 120)),120,120" >"$work/check.out"; then
      agreed=$((agreed + 1))
      [ "$agreed" -ge 2 ] && return 0
    else
      agreed=0
    fi
    session_alive
    sleep 0.2
  done
  return 1
}

# click_reaches_host DISPLAY X Y W H PICTURE_OUT [CX CY]: clicks the video area (the rectangle
# X Y W H on DISPLAY, showing the 1280x720 test picture aspect-fit) at CX CY, by default where it
# shows the host's pixel (400, 300); waits for a new "release 1" line in PICTURE_OUT and checks that
# the last press landed on the host pixel under the click, within one controller pixel. Prints
# "HX HY" (where it landed) on success; prints why on standard error and returns 1 otherwise.
click_reaches_host() {
  local display=$1 sx=$2 sy=$3 sw=$4 sh=$5 out=$6 scale ox oy cx cy ex ey hx hy releases
  scale=$(awk -v w="$sw" -v h="$sh" 'BEGIN {s = w / 1280; if (h / 720 < s) s = h / 720; print s}')
  read -r ox oy < <(awk -v sx="$sx" -v sy="$sy" -v sw="$sw" -v sh="$sh" -v s="$scale" \
    'BEGIN {printf "%f %f\n", sx + (sw - 1280 * s) / 2, sy + (sh - 720 * s) / 2}')
  if [ $# -ge 8 ]; then
    cx=$7 cy=$8
  else
    read -r cx cy < <(awk -v ox="$ox" -v oy="$oy" -v s="$scale" 'BEGIN {printf "%d %d\n", ox + 400.5 * s, oy + 300.5 * s}')
  fi
  read -r ex ey < <(awk -v ox="$ox" -v oy="$oy" -v s="$scale" -v x="$cx" -v y="$cy" \
    'BEGIN {printf "%d %d\n", (x - ox) / s, (y - oy) / s}')
  releases=$(grep -c '^release 1 ' "$out" || true)
  DISPLAY=$display xdotool mousemove "$cx" "$cy" click 1
  wait_until '[ "$(grep -c "^release 1 " "$out")" -gt "$releases" ]' 100 ||
    { echo "the click at $cx,$cy did not reach the host" >&2; return 1; }
  read -r _ _ hx hy < <(grep '^press 1 ' "$out" | tail -n1)
  awk -v x="$hx" -v y="$hy" -v ex="$ex" -v ey="$ey" -v s="$scale" \
    'BEGIN {t = 1 / s + 1; exit !((x - ex) ^ 2 <= t * t && (y - ey) ^ 2 <= t * t)}' ||
    { echo "the click at $cx,$cy landed at $hx,$hy instead of $ex,$ey" >&2; return 1; }
  echo "$hx $hy"
}
