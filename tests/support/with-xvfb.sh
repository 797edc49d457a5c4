#!/usr/bin/env bash
# Runs a command against a private Xvfb display (1920x1080, 24-bit) and stops the server after.
# Usage: with-xvfb.sh COMMAND [ARG...]. Uses a display of its own even when DISPLAY is set, so
# tests never touch a real desktop.
set -u
. "$(dirname "$0")/session-lib.sh"
session_begin
start_xvfb display 1920x1080
DISPLAY=$started_display "$@"
