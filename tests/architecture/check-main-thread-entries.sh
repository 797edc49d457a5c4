#!/usr/bin/env bash
# Every class whose contract says "Main thread only, checked at every entry." checks the main thread
# at every public entry: check-main-thread-entries.py finds the classes by that phrase, lists their
# entries and fails on one without the check. It is shown failing first, on a sample class it finds
# by the phrase and whose unchecked entries are known.
# Usage: check-main-thread-entries.sh REPO
set -u
repo=$1
here=$(dirname "$0")
out=$(mktemp)
trap 'rm -f "$out"' EXIT

python3 "$here/check-main-thread-entries.py" "$repo" tests/architecture/main-thread-entries-sample >"$out"
status=$?
named=$(sed -n 's/^FAIL farhand::Sample::\([^ ]*\) .*/\1/p' "$out" | sort | tr '\n' ' ')
if [ "$status" != 1 ] || [ "$named" != "Sample setName stop " ]; then
  cat "$out"
  echo "FAIL: on the sample class the check named '$named' (status $status), not 'Sample setName stop'"
  exit 1
fi

python3 "$here/check-main-thread-entries.py" "$repo" apps/macos/Sources
