#!/usr/bin/env bash
# Usage: scripts/long-functions.sh [LIMIT]   (needs universal-ctags)
# Lists every function of the program's sources (apps/, core/, tools/, bench/; not tests/) longer
# than LIMIT lines (80 by default), longest first, as "LINES FILE:LINE NAME", and exits 1 when there
# is one. Lambdas count toward the function they are written in. Data tables (files whose name ends
# in Tables.cpp or Table.cpp) are left out: their length is their contents.
set -euo pipefail
limit=${1:-80}
cd "$(dirname "$0")/.."
files=$(find apps core tools bench -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) \
  ! -name '*Tables.cpp' ! -name '*Table.cpp' | sort)
# shellcheck disable=SC2086
long=$(ctags --languages=C,C++ --kinds-C++=f --kinds-C=f --fields=+ne -o - $files |
  awk -F'\t' -v limit="$limit" '
    $1 ~ /^__anon/ { next }
    {
      line = ""; end = ""; scope = ""
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^line:/) line = substr($i, 6)
        else if ($i ~ /^end:/) end = substr($i, 5)
        else if ($i ~ /^(class|struct|namespace):/) { scope = $i; sub(/^[a-z]+:/, "", scope) }
      }
      if (line == "" || end == "") next
      length_ = end - line + 1
      name = (scope == "" ? "" : scope "::") $1
      if (length_ > limit) printf "%d %s:%s %s\n", length_, $2, line, name
    }' | sort -rn)
if [ -n "$long" ]; then
  echo "functions over $limit lines:"
  echo "$long"
  exit 1
fi
echo "no function over $limit lines"
