#!/usr/bin/env bash
# Runs a fuzz target (the command line given) with TMPDIR set to a fresh empty folder, and fails
# when the target leaves anything in it. Exit status: the target's, or 1 for what it left behind.
set -u
folder=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-tmpdir.XXXXXX") || exit 1
TMPDIR="$folder" "$@"
status=$?
left=$(ls -A "$folder")
rm -rf "$folder"
if [ -n "$left" ]; then
  echo "left behind in TMPDIR: $left" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
