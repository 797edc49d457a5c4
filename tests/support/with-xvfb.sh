#!/usr/bin/env bash
# Runs a command against a private Xvfb display (1920x1080 unless --size WxH says otherwise,
# 24-bit) and stops the server after.
# Usage: with-xvfb.sh [--size WxH] COMMAND [ARG...]. Uses a display of its own even when DISPLAY
# is set, so tests never touch a real desktop.
set -u
. "$(dirname "$0")/session-lib.sh"
size=1920x1080
if [ "${1:-}" = --size ]; then
  size=${2:?with-xvfb.sh: --size needs WxH}
  shift 2
fi
session_begin
start_xvfb display "$size"
DISPLAY=$started_display "$@"
