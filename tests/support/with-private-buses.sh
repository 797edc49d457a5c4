#!/bin/sh
# Runs a command with two private, empty D-Bus buses: a session bus, and a second daemon whose
# address stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS). Neither bus activates any
# service, so a test finds exactly the services it registers itself, and nothing on the real
# buses is ever reached. Both daemons are stopped and their folder removed when the command ends.
#
# Usage: with-private-buses.sh COMMAND [ARG...]
set -eu
# Listing the cases needs no bus (and must answer within the discovery's bound).
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac

root=$(mktemp -d "${TMPDIR:-/tmp}/private-buses.XXXXXX")
system_pid=""
cleanup() {
  if [ -n "$system_pid" ]; then kill "$system_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT INT TERM

cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# --fork returns once the daemon listens; it writes its address and pid to the two files.
dbus-daemon --config-file="$root/bus.conf" --fork --print-address=3 --print-pid=4 \
  3>"$root/system-address" 4>"$root/system-pid" 2>/dev/null
system_pid=$(cat "$root/system-pid")
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$root/system-address")
export DBUS_SYSTEM_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS

status=0
dbus-run-session --config-file="$root/bus.conf" -- "$@" || status=$?
exit "$status"
