#!/usr/bin/env bash
# Usage: check-include-direction.sh <apps/macos/Sources>
# Fails, listing each offending line, when FarHandCore includes the platform layer, or when the
# application includes it outside main.cpp, Entry/ and Development/.
set -euo pipefail
sources=$1
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]Platform/'
status=0
if core=$(grep -rnE "$pattern" "$sources/FarHandCore"); then
  echo "FarHandCore includes the platform layer (a port belongs beside the component that uses it):"
  echo "$core"
  status=1
fi
if app=$(grep -rnE "$pattern" "$sources/FarHand" | grep -vE "^$sources/FarHand/(main\.cpp|Entry/|Development/)"); then
  echo "The application includes the platform layer outside main.cpp, Entry/ and Development/:"
  echo "$app"
  status=1
fi
[ "$status" = 0 ] && echo "include direction: FarHandCore names no platform file; the application only in its start-up"
exit "$status"
