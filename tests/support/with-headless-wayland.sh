#!/usr/bin/env bash
# Runs a command inside a private, headless Wayland desktop: a session bus of its own, a runtime
# folder (0700), PipeWire with WirePlumber, mutter as a headless Wayland compositor with one
# 1280x720 virtual monitor, and the desktop portal with its GNOME backend. HOME and the XDG
# folders point into a temporary folder, so nothing of the user's session, settings or home is
# touched. Every process it starts (and every process the private bus activated) is stopped by its
# pid when the command ends, and the folder is removed.
#
# Usage: with-headless-wayland.sh [--test-portal PROGRAM] COMMAND [ARG...]
#   --test-portal PROGRAM  also runs PROGRAM (with the stack's environment) as a portal backend
#                          that owns org.freedesktop.impl.portal.desktop.tamberlowentest and serves
#                          the interfaces it lists in TEST_PORTAL_INTERFACES (default: ScreenCast
#                          and RemoteDesktop); the portal then prefers it over the GNOME backend
#                          for those interfaces, and uses the GNOME backend for the rest.
#
# The command gets WAYLAND_DISPLAY, XDG_RUNTIME_DIR, XDG_SESSION_TYPE=wayland,
# DBUS_SESSION_BUS_ADDRESS and HEADLESS_WAYLAND_ROOT (the temporary folder); DISPLAY is unset.
set -u

# Listing a test executable's cases needs no desktop: skip the stack.
for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then
    [ "${1:-}" = "--test-portal" ] && shift 2
    exec "$@"
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/headless-wayland.XXXXXX")
pids=()
bus_pid=""
log="$root/stack.log"

say() { echo "with-headless-wayland: $*" >&2; }

# Waits up to 20 s (200 polls of 0.1 s) for a condition command to succeed.
poll() {
  for _ in $(seq 1 200); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

bus_has() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

# The pids of every connection on the private bus (activated services included).
bus_client_pids() {
  local names name pid
  names=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames 2>/dev/null | sed -n 's/^ *string "\(:[^"]*\)"/\1/p')
  for name in $names; do
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | sed -n 's/^ *uint32 //p')
    [ -n "$pid" ] && echo "$pid"
  done
}

cleanup() {
  local pid
  # Services the bus started by activation are not our children: find them through the bus.
  if [ -n "$bus_pid" ]; then
    for pid in $(bus_client_pids | sort -u); do
      [ "$pid" = "$$" ] && continue
      case " ${pids[*]} " in *" $pid "*) ;; *) kill "$pid" 2>/dev/null ;; esac
    done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null; fi
  if [ "${HEADLESS_WAYLAND_KEEP_LOG:-}" != "" ] && [ -f "$log" ]; then cp "$log" "$HEADLESS_WAYLAND_KEEP_LOG"; fi
  rm -rf "$root"
}
child=""
trap cleanup EXIT
# Stopped from outside (a test time-out): stop the command too, then everything else.
trap '[ -n "$child" ] && kill "$child" 2>/dev/null; exit 130' INT TERM

test_portal=""
if [ "${1:-}" = "--test-portal" ]; then
  test_portal="$2"
  shift 2
fi
if [ $# -eq 0 ]; then
  say "usage: with-headless-wayland.sh [--test-portal PROGRAM] COMMAND [ARG...]"
  exit 2
fi

mkdir -m 0700 "$root/run"
mkdir -p "$root/home" "$root/config" "$root/data/dbus-1/services" "$root/cache" "$root/state" "$root/portals"
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/run"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export XDG_SESSION_TYPE=wayland
# Nothing here may reach the machine's system bus.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/no-system-bus"
export GSETTINGS_BACKEND=memory
export HEADLESS_WAYLAND_ROOT="$root"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
if [ -n "$test_portal" ]; then
  export XDG_CURRENT_DESKTOP="tamberlowentest:GNOME"
else
  export XDG_CURRENT_DESKTOP=GNOME
fi

# The session bus: the standard session configuration (so the portal's helpers can be activated),
# listening in our runtime folder.
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/run</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$root/bus.conf" --fork --print-address=3 --print-pid=4 \
  3>"$root/bus-address" 4>"$root/bus-pid" 2>>"$log"
bus_pid=$(cat "$root/bus-pid" 2>/dev/null)
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus-address" 2>/dev/null)
export DBUS_SESSION_BUS_ADDRESS
if [ -z "$bus_pid" ] || [ -z "$DBUS_SESSION_BUS_ADDRESS" ]; then
  say "the session bus did not start"
  exit 1
fi

pipewire >>"$log" 2>&1 &
pids+=("$!")
if ! poll test -S "$XDG_RUNTIME_DIR/pipewire-0"; then
  say "pipewire did not start"; cat "$log" >&2; exit 1
fi
wireplumber >>"$log" 2>&1 &
pids+=("$!")

mutter --wayland --headless --no-x11 --virtual-monitor 1280x720 --wayland-display=wayland-test >>"$log" 2>&1 &
pids+=("$!")
export WAYLAND_DISPLAY=wayland-test
if ! poll test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || ! poll bus_has org.gnome.Mutter.ScreenCast ||
  ! poll bus_has org.gnome.Mutter.RemoteDesktop; then
  say "mutter did not start"; cat "$log" >&2; exit 1
fi

# Services the bus activates later (the permission store, a backend restarted after a crash) must
# see the compositor.
dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_SESSION_TYPE XDG_CURRENT_DESKTOP \
  HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME GSETTINGS_BACKEND >>"$log" 2>&1

# The portal reads its backends from a folder of ours: the GNOME backend, and the test backend
# when there is one.
cp /usr/share/xdg-desktop-portal/portals/gnome.portal "$root/portals/"
export XDG_DESKTOP_PORTAL_DIR="$root/portals"
if [ -n "$test_portal" ]; then
  interfaces="${TEST_PORTAL_INTERFACES:-org.freedesktop.impl.portal.ScreenCast;org.freedesktop.impl.portal.RemoteDesktop;}"
  cat >"$root/portals/tamberlowentest.portal" <<PORTAL
[portal]
DBusName=org.freedesktop.impl.portal.desktop.tamberlowentest
Interfaces=$interfaces
UseIn=tamberlowentest
PORTAL
  "$test_portal" >>"$log" 2>&1 &
  pids+=("$!")
  if ! poll bus_has org.freedesktop.impl.portal.desktop.tamberlowentest; then
    say "the test portal backend did not start"; cat "$log" >&2; exit 1
  fi
fi

/usr/libexec/xdg-desktop-portal-gnome >>"$log" 2>&1 &
pids+=("$!")
if ! poll bus_has org.freedesktop.impl.portal.desktop.gnome; then
  say "the GNOME portal backend did not start"; cat "$log" >&2; exit 1
fi
/usr/libexec/xdg-desktop-portal >>"$log" 2>&1 &
pids+=("$!")
if ! poll bus_has org.freedesktop.portal.Desktop; then
  say "the desktop portal did not start"; cat "$log" >&2; exit 1
fi

# In the background, so that a signal reaches the traps at once.
"$@" <&0 &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
