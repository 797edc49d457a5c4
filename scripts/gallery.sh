#!/usr/bin/env bash
# The gallery: every screen of the application in every named fake state (host, controller, session
# stage, consent overlay, identity failure, tray panel, account card, with and without the
# development-server banner), in the light and the dark appearance, at 920x600 and at the minimum
# 720x520, drawn to PNG files with an index.html that shows each state's images side by side.
#
#   scripts/gallery.sh [FOLDER]     (default build/gallery)
#
# Builds tamberlowen-gallery in build/ (configuring the development build there first when it is
# not), draws offscreen, or on $DISPLAY when it is set, and prints the path of index.html. Exits
# non-zero when drawing printed a QPainter warning or an unknown symbol name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
folder="${1:-$build/gallery}"
if ! grep -qs '^TAMBERLOWEN_DEVELOPMENT:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLOWEN_DEVELOPMENT=ON >&2
fi
cmake --build "$build" -j3 --target tamberlowen-gallery >&2
if [ -z "${DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/tests/gallery/tamberlowen-gallery" "$folder"
