#!/usr/bin/env bash
# Runs a command against a private Secret Service: its own D-Bus session bus and a
# gnome-keyring-daemon in a temporary HOME and XDG folders, so no developer's real keyring is ever
# touched. Two kinds of keyring:
#   (default)    an unlocked, empty-password login keyring and no display: nothing ever prompts;
#   --prompter   no keyring at all, so the service has no default collection, and a private Xvfb as
#                DISPLAY (the bus is started with it, so the desktop's prompter, gcr-prompter, is
#                activated there): every prompt the service shows (a new keyring's password, an
#                unlock) waits for someone to answer it; the command drives it with
#                keyring-prompt-driver.sh.
# The daemon, the bus and the display are stopped and the folders removed when the command ends;
# its exit status is the wrapper's (99 when the service did not start).
#
# Usage: with-secret-service.sh [--prompter] COMMAND [ARG...]
set -u
keyring=unlocked
if [ "${1:-}" = --prompter ]; then
  keyring=none
  shift
fi
# Listing a test executable's cases needs no display or service (and must answer within the
# discovery's bound).
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
. "$(dirname "$0")/session-lib.sh"
session_begin
private_home "$work/user"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
if [ "$keyring" = none ]; then
  # The prompter needs no accessibility bus.
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  start_xvfb prompter 1024x768
  export DISPLAY=$started_display
fi

status=0
dbus-run-session -- bash -c '
  keyring=$1
  shift
  if [ "$keyring" = unlocked ]; then
    # The login keyring is made with the empty password read from standard input, and unlocked.
    echo | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  else
    gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 </dev/null &
  fi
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
' with-secret-service "$keyring" "$@" || status=$?
exit "$status"
