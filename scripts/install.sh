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
#
# What the install creates is recorded in PREFIX/lib/tamberlowen/install-record, one "KIND<TAB>PATH"
# line each: "file" (a file it wrote), "folder" (a folder that did not exist before it), "generated"
# (a cache file the desktop's tools made for it), "mimeapps-file" / "mimeapps-section" (the
# mimeapps.list file, or its [Default Applications] section, when the install made it) and
# "watched-folder" (a folder that did not exist yet and that the application may make later: the
# autostart folder and those above it). The record lies beside the bundle, not in it: a signed
# bundle holds exactly its signed entries, and self-update replaces the bundle as a whole. A later
# install keeps the earlier record's lines. Undo with scripts/uninstall.sh [PREFIX].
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

# What this install creates, as the record's lines.
created=()
note() { created+=("$1"$'\t'"$2"); }
# The folders of PATH and above it that do not exist yet, outermost first, one a line.
missing_folders() {
  local walk="$1" missing=""
  while [ ! -e "$walk" ] && [ ! -L "$walk" ]; do
    missing="$walk"$'\n'"$missing"
    walk="$(dirname "$walk")"
  done
  printf '%s' "$missing"
}
# mkdir -p, noting every folder it makes.
make_folders() {
  local folder missing made
  for folder in "$@"; do
    missing="$(missing_folders "$folder")"
    mkdir -p "$folder"
    while IFS= read -r made; do
      if [ -n "$made" ]; then note folder "$(cd "$made" && pwd)"; fi
    done <<<"$missing"
  done
}

make_folders "$prefix"
prefix="$(cd "$prefix" && pwd)"
bundle="$prefix/lib/tamberlowen/Tamberlowen.app"
applications="$prefix/share/applications"
icons="$prefix/share/icons/hicolor/scalable/apps"
record="$prefix/lib/tamberlowen/install-record"
make_folders "$prefix/lib/tamberlowen" "$prefix/bin" "$applications" "$icons"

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
note file "$prefix/bin/tamberlowen"
note file "$icons/com.quend.tamberlowen.svg"
note file "$applications/com.quend.tamberlowen.desktop"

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
  cache_existed=false
  [ -e "$applications/mimeinfo.cache" ] && cache_existed=true
  update-desktop-database -q "$applications" || true
  if ! $cache_existed && [ -e "$applications/mimeinfo.cache" ]; then note generated "$applications/mimeinfo.cache"; fi
fi
# The scheme handler's registration may make the config folder, mimeapps.list and its section.
config="${XDG_CONFIG_HOME:-$HOME/.config}"
list="$config/mimeapps.list"
config_missing="$(missing_folders "$config")"
list_existed=false
section_existed=false
if [ -e "$list" ]; then
  list_existed=true
  grep -qx '\[Default Applications\]' "$list" && section_existed=true
fi
# The application makes the autostart folder when launch at login is turned on: the folders there
# that do not exist yet are watched, and uninstall.sh removes them again when they are empty.
autostart_missing="$(missing_folders "$config/autostart")"
if command -v xdg-mime >/dev/null 2>&1 && XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
  xdg-mime default com.quend.tamberlowen.desktop x-scheme-handler/tamberlowen 2>/dev/null; then
  :
else
  mkdir -p "$config"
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
while IFS= read -r made; do
  if [ -n "$made" ] && [ -d "$made" ]; then note folder "$made"; fi
done <<<"$config_missing"
if [ -e "$list" ]; then
  if ! $list_existed; then note mimeapps-file "$list"; fi
  if ! $section_existed && grep -qx '\[Default Applications\]' "$list"; then note mimeapps-section "$list"; fi
fi
while IFS= read -r watched; do
  if [ -n "$watched" ] && [ ! -d "$watched" ]; then note watched-folder "$watched"; fi
done <<<"$autostart_missing"
if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q "$prefix/share/icons/hicolor" || true
fi
# The record: an earlier install's lines first, then this one's, each line once.
{
  [ -f "$record" ] && cat "$record"
  printf '%s\n' "${created[@]}"
} | awk '!seen[$0]++' >"$record.new"
mv "$record.new" "$record"
echo "Installed Tamberlowen in $bundle"
echo "Start it from your desktop's application list, or run: $prefix/bin/tamberlowen"
# Only a bundle the publisher signed can update itself; a copy built here never carries that
# signature (and its executable was stripped), so it says so as the last line.
if [ ! -f "$bundle/Contents/Signature.publisher" ] || [ ! -f "$bundle/Contents/Signature.notary" ]; then
  echo "This copy was built from source and does not update itself."
fi
