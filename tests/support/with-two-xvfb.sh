#!/usr/bin/env bash
# Runs a command with two private Xvfb displays (1920x1080, 24-bit), one for each peer of a
# session, so each has its own screen, input and clipboard; stops both servers after.
# Usage: with-two-xvfb.sh COMMAND [ARG...]. The command gets FH_HOST_DISPLAY and
# FH_CONTROLLER_DISPLAY (":N"), and DISPLAY set to the host's.
set -u
. "$(dirname "$0")/session-lib.sh"
session_begin
start_xvfb host 1920x1080
host_display=$started_display
start_xvfb controller 1920x1080
FH_HOST_DISPLAY="$host_display" FH_CONTROLLER_DISPLAY="$started_display" DISPLAY="$host_display" "$@"
