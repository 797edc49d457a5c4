#!/usr/bin/env bash
# Installs Tamberlowen for this user: scripts/install.sh [PREFIX]   (PREFIX defaults to ~/.local)
#
#   PREFIX/lib/tamberlowen/Tamberlowen.app/          the bundle: the released executable, Contents/Info.json
#   PREFIX/bin/tamberlowen                          a link to the bundle's executable
#   PREFIX/share/applications/com.quend.tamberlowen.desktop   desktop entry, handler of tamberlowen:// links
#   PREFIX/share/icons/hicolor/scalable/apps/com.quend.tamberlowen.svg
#
# The bundle is the one the build assembled (target tamberlowen-bundle, built here when missing) in
# TAMBERLOWEN_BUILD_DIR (default: build), or the folder TAMBERLOWEN_BUNDLE names: a signed release
# bundle, installed exactly as it is (not stripped, modes and links kept), so that its signature
# still holds and it can update itself; any other copy ends the output with the line "This copy was
# built from source and does not update itself.". The scheme handler is registered with xdg-mime and
# update-desktop-database when present, else by an entry in $XDG_CONFIG_HOME/mimeapps.list.
# Undo with scripts/uninstall.sh [PREFIX].
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:-$HOME/.local}"
build="${TAMBERLOWEN_BUILD_DIR:-$root/build}"
given_bundle="${TAMBERLOWEN_BUNDLE:-}"
bundle_source="${given_bundle:-$build/bundle/Tamberlowen.app}"
if [ -z "$given_bundle" ] && [ ! -x "$bundle_source/tamberlowen" ]; then
  [ -d "$build" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" --target tamberlowen-bundle -j3
fi
if [ ! -x "$bundle_source/tamberlowen" ] || [ ! -f "$bundle_source/Contents/Info.json" ]; then
  echo "install: $bundle_source is not a Tamberlowen.app folder" >&2
  exit 1
fi

mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
bundle="$prefix/lib/tamberlowen/Tamberlowen.app"
applications="$prefix/share/applications"
icons="$prefix/share/icons/hicolor/scalable/apps"
mkdir -p "$prefix/lib/tamberlowen" "$prefix/bin" "$applications" "$icons"

# Replace the bundle as a whole: a new copy beside it, then swapped in.
staging="$(mktemp -d "$prefix/lib/tamberlowen/.Tamberlowen.app.XXXXXX")"
chmod 0755 "$staging"
if [ -n "$given_bundle" ]; then
  # Every entry as signed: permission bits and links kept, nothing rewritten.
  cp -RP --preserve=mode,links "$bundle_source/." "$staging/"
else
  cp -R "$bundle_source/." "$staging/"
  chmod 0755 "$staging/tamberlowen"
  # The build's debugging information stays in the build tree.
  if command -v strip >/dev/null 2>&1; then strip --strip-debug "$staging/tamberlowen"; fi
fi
rm -rf "$bundle"
mv "$staging" "$bundle"
ln -sfn "$bundle/tamberlowen" "$prefix/bin/tamberlowen"
cp "$bundle/Contents/Resources/com.quend.tamberlowen.svg" "$icons/com.quend.tamberlowen.svg"

# Exec quoted as the Desktop Entry rules ask: in double quotes, with \ " ` $ escaped (then \ doubled
# for the string value), % doubled.
exec_path="$bundle/tamberlowen"
quoted="$(printf '%s' "$exec_path" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')"
cat >"$applications/com.quend.tamberlowen.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tamberlowen
GenericName=Remote Desktop
Comment=Share this computer or connect to another one
Exec="$quoted" %u
TryExec=$exec_path
Icon=com.quend.tamberlowen
Terminal=false
Categories=Network;RemoteAccess;
MimeType=x-scheme-handler/tamberlowen;
StartupNotify=true
StartupWMClass=tamberlowen
ENTRY

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1 && XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
  xdg-mime default com.quend.tamberlowen.desktop x-scheme-handler/tamberlowen 2>/dev/null; then
  :
else
  config="${XDG_CONFIG_HOME:-$HOME/.config}"
  mkdir -p "$config"
  list="$config/mimeapps.list"
  touch "$list"
  python3 - "$list" <<'PY'
import sys
path = sys.argv[1]
lines = open(path).read().splitlines()
key = "x-scheme-handler/tamberlowen=com.quend.tamberlowen.desktop;"
out, section, placed = [], None, False
for line in lines:
    if line.startswith("["):
        if section == "[Default Applications]" and not placed:
            out.append(key); placed = True
        section = line.strip()
    elif section == "[Default Applications]" and line.startswith("x-scheme-handler/tamberlowen="):
        continue
    out.append(line)
if not placed:
    if section != "[Default Applications]":
        out.append("[Default Applications]")
    out.append(key)
open(path, "w").write("\n".join(out) + "\n")
PY
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q "$prefix/share/icons/hicolor" || true
fi
echo "Installed Tamberlowen in $bundle"
echo "Start it from your desktop's application list, or run: $prefix/bin/tamberlowen"
# Only a bundle the publisher signed can update itself; a copy built here never carries that
# signature (and its executable was stripped), so it says so as the last line.
if [ ! -f "$bundle/Contents/Signature.publisher" ] || [ ! -f "$bundle/Contents/Signature.notary" ]; then
  echo "This copy was built from source and does not update itself."
fi
