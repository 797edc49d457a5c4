#!/usr/bin/env bash
# Usage: check-include-direction.sh <repository> <library-links>
# Checks every arrow between the libraries, in the includes of their sources and in their link
# lines (<library-links>: one "Library: item;item;…" line per library, written at configure time),
# and fails listing each offence. The arrows, lowest first:
#   core (the shared core's C library) <- TolvaneCore (its wrapper, the only way the rest reaches it)
#   TolvaneCore <- FarHandCore (the components and their ports; Qt, no platform library, no D-Bus)
#   FarHandCore <- Platform (the Linux implementations and the assembly)
#   TolvaneDesign (tokens and views over Qt alone)
#   FarHandApp (the application) over all of them; Platform only in its start-up (main.cpp,
#   Entry/, Development/)
set -euo pipefail
repository=$1
links=$2
sources=$repository/apps/macos/Sources
status=0

include_of() {  # the include lines of the files below $1 naming one of the folders in $2
  grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)/" "$1" || true
}
core_include_of() {  # the include lines of the files below $1 naming the shared core's own headers
  grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<](tolvane_core\.h|fh_(ffi|identity|session|proto)/)" "$1" || true
}
offence() {  # title, lines
  if [ -n "$2" ]; then
    echo "$1:"
    echo "$2"
    status=1
  fi
}

# ---- includes ----
offence "the shared core includes the libraries above it" \
  "$(include_of "$repository/core" 'TolvaneCore|FarHandCore|Platform|TolvaneDesign|FarHand')"
offence "TolvaneCore includes the libraries above it" \
  "$(include_of "$sources/TolvaneCore" 'FarHandCore|Platform|TolvaneDesign|FarHand')"
offence "FarHandCore includes the platform layer, the design kit or the application (a port belongs beside the component that uses it)" \
  "$(include_of "$sources/FarHandCore" 'Platform|TolvaneDesign|FarHand')"
offence "Platform includes the design kit or the application" \
  "$(include_of "$sources/Platform" 'TolvaneDesign|FarHand')"
offence "TolvaneDesign includes the core, the platform layer or the application (its views take plain values)" \
  "$(include_of "$sources/TolvaneDesign" 'TolvaneCore|FarHandCore|Platform|FarHand')"
offence "The application includes the platform layer outside main.cpp, Entry/ and Development/" \
  "$(include_of "$sources/FarHand" 'Platform' | grep -vE "^$sources/FarHand/(main\.cpp|Entry/|Development/)" || true)"
for library in FarHandCore Platform TolvaneDesign FarHand; do
  offence "$library includes the shared core's own headers instead of its wrapper (TolvaneCore)" \
    "$(core_include_of "$sources/$library")"
done

# ---- link lines ----
# Forbidden items per library, as extended regular expressions over one link item.
declare -A forbidden=(
  [TolvaneCore]='^(FarHandCore|FarHandPlatform|TolvaneDesign|FarHandApp|Qt6::.*|QCoro6::.*)$'
  [FarHandCore]='^(FarHandPlatform|TolvaneDesign|FarHandApp|X11::.*|PkgConfig::(GST|LIBSECRET)|Qt6::DBus|QCoro6::DBus)$'
  [FarHandPlatform]='^(TolvaneDesign|FarHandApp)$'
  [TolvaneDesign]='^(TolvaneCore|FarHandCore|FarHandPlatform|FarHandApp|QCoro6::.*)$'
)
for library in "${!forbidden[@]}"; do
  line=$(grep -E "^$library:" "$links" || true)
  if [ -z "$line" ]; then
    offence "the link line of $library is missing from $links" "(none)"
    continue
  fi
  items=${line#*:}
  bad=$(tr ';' '\n' <<<"$items" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | grep -E "${forbidden[$library]}" || true)
  offence "$library links what it must not" "$bad"
done

[ "$status" = 0 ] &&
  echo "library direction: every include and link points down (core, TolvaneCore, FarHandCore, Platform; TolvaneDesign on its own; the application names Platform only in its start-up)"
exit "$status"
