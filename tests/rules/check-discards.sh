#!/usr/bin/env bash
# No [[nodiscard]] on a virtual function, every result discarded with (void) says why, and no awaited
# [[nodiscard]] result is dropped (check-discards.py). Shown failing first, on a sample whose
# findings are known.
# Usage: check-discards.sh REPO
set -u
repo=$1
here=$(dirname "$0")
out=$(mktemp)
trap 'rm -f "$out"' EXIT

python3 "$here/check-discards.py" "$repo" tests/rules/discards-sample >"$out"
status=$?
named=$(sed -n 's/^FAIL tests\/rules\/discards-sample\/\([^:]*:[0-9]*\):.*/\1/p' "$out" | sort | tr '\n' ' ')
expected="Sample.cpp:16 Sample.cpp:17 Sample.cpp:21 Sample.cpp:23 Sample.h:19 Sample.h:27 "
if [ "$status" != 1 ] || [ "$named" != "$expected" ]; then
  cat "$out"
  echo "FAIL: on the sample the check named '$named' (status $status), not '$expected'"
  exit 1
fi

python3 "$here/check-discards.py" "$repo"
