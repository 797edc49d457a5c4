#!/usr/bin/env bash
# The development build's input self-test on a private Xvfb (run through with-xvfb.sh): it begins,
# reports the checks this display can pass as PASS, ends with its summary and quits by itself.
# Usage: input-self-test.sh TAMBERLOWEN-DEV
set -u
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/identity"
FH_DEBUG=1 QT_QPA_PLATFORM=xcb TOLVANE_DEV_INPUT_SELF_TEST=1 TOLVANE_DEV_IDENTITY_DIR="$work/identity" \
  TOLVANE_API_BASE_URL=http://127.0.0.1:9 timeout 90 "$app" >"$work/out" 2>&1
status=$?
grep SELFTEST "$work/out"
[ "$status" = 0 ] || { echo "FAIL: exit status $status"; exit 1; }
for expected in "SELFTEST begin" "accessibility PASS" "cursor_accuracy PASS" "stale_seq_dropped PASS" \
  "drag_posts_dragged_events PASS" "scroll_events_reached_the_session PASS" "modifier_flags_reach_the_session PASS" \
  "keys_released PASS" "reset_precondition PASS" "input_reset_releases_the_button PASS" \
  "input_reset_clears_state PASS" "input_reset_is_idempotent PASS" "SELFTEST summary 11 passed, 8 failed" \
  "SELFTEST end"; do
  grep -q -- "$expected" "$work/out" || { echo "FAIL: no line with '$expected'"; exit 1; }
done
