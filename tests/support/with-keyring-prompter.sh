#!/usr/bin/env bash
# Runs a command against a private Secret Service whose prompts are shown on a private display: a
# private Xvfb, its own D-Bus session bus (started with that DISPLAY, so the desktop's prompter,
# gcr-prompter, is activated on it) and a gnome-keyring-daemon in a temporary HOME and XDG folders
# with no keyring at all, so the service has no default collection. Every prompt the service shows
# (a new keyring's password, an unlock) waits for someone to answer it: the command drives it with
# keyring-prompt-driver.sh. No developer's real keyring or display is touched; the daemon, the bus
# and the display are stopped and the folders removed when the command ends.
#
# Usage: with-keyring-prompter.sh COMMAND [ARG...]
set -u
# Listing the cases needs no display or service (and must answer within the discovery's bound).
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
. "$(dirname "$0")/session-lib.sh"
session_begin
private_home "$work/home"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
# The prompter needs no accessibility bus.
export NO_AT_BRIDGE=1 GTK_A11Y=none
start_xvfb prompter 1024x768
export DISPLAY=$started_display

status=0
dbus-run-session -- bash -c '
  gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 &
  daemon=$!
  if ! gdbus wait --session --timeout 20 org.freedesktop.secrets; then
    echo "with-keyring-prompter: the Secret Service did not start" >&2
    kill "$daemon" 2>/dev/null
    exit 99
  fi
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit $status
' with-keyring-prompter "$@" || status=$?
exit "$status"
