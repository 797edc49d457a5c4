#!/usr/bin/env bash
# Runs one command of a sanitized build with LeakSanitizer on and full stack unwinding (so stacks go
# on through libraries built without frame pointers), every sanitizer report written to files of
# its own and no suppressions, then classifies the reports with sanitizer-reports.py: it fails when
# the command fails, on any AddressSanitizer or UBSan error, and on any leak whose stack holds a
# frame of our code; leaks entirely inside other libraries are only counted.
# Usage: with-leak-check.sh SOURCE_ROOT BUILD_ROOT COMMAND [ARG...]
# Child processes the command starts inherit the settings and are checked too.
set -u
if [ $# -lt 3 ]; then
  echo "usage: $0 SOURCE_ROOT BUILD_ROOT COMMAND [ARG...]" >&2
  exit 2
fi
source_root=$1 build_root=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
reports=$(mktemp -d "${TMPDIR:-/tmp}/leak-check.XXXXXX")
trap 'rm -rf "$reports"' EXIT

. "$here/sanitizer-env.sh" "$source_root" "$reports"
"$@"
status=$?
python3 "$here/sanitizer-reports.py" --source-root "$source_root" --build-root "$build_root" "$reports"
classified=$?
if [ "$status" -ne 0 ]; then
  echo "with-leak-check: the command exited with status $status" >&2
  exit "$status"
fi
exit "$classified"
