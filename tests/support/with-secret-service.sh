#!/bin/sh
# Runs a command against a private Secret Service: its own D-Bus session bus and a
# gnome-keyring-daemon with an unlocked, empty-password login keyring, in a temporary HOME and
# XDG folders with no display, so no developer's real keyring is ever touched. The daemon is
# stopped and the folders removed when the command ends.
#
# Usage: with-secret-service.sh COMMAND [ARG...]
set -eu

root=$(mktemp -d "${TMPDIR:-/tmp}/secret-service.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM

mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
  XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

status=0
dbus-run-session -- sh -c '
  echo | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  if ! gdbus wait --session --timeout 20 org.freedesktop.secrets; then
    echo "with-secret-service: the Secret Service did not start" >&2
    kill "$daemon" 2>/dev/null
    exit 99
  fi
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit $status
' with-secret-service "$@" || status=$?
exit "$status"
