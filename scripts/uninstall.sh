#!/usr/bin/env bash
# Removes what scripts/install.sh [PREFIX] installed (PREFIX defaults to ~/.local), the scheme
# handler's mimeapps.list entry and the launch-at-login entry included. Settings and the identity
# stay.
#
# The install's record (PREFIX/lib/tamberlowen/install-record, see install.sh) says what it made:
# those files are removed, the desktop's caches regenerated (and removed when they were made for
# this install and nothing else is left to describe), mimeapps.list loses the handler's line (and
# the section or the whole file when the install made them and nothing else is left in them), and
# the folders it made, and the watched ones the application made for launch at login, are removed
# when they are empty. Without a record (an install from before records) the fixed paths are
# removed and no folder beyond lib/tamberlowen.
set -euo pipefail
prefix="${1:-$HOME/.local}"
[ -d "$prefix" ] || exit 0
prefix="$(cd "$prefix" && pwd)"
record="$prefix/lib/tamberlowen/install-record"
applications="$prefix/share/applications"
config="${XDG_CONFIG_HOME:-$HOME/.config}"

# The record's paths of one kind, one a line.
recorded() {
  [ -f "$record" ] || return 0
  awk -F '\t' -v kind="$1" '$1 == kind { print substr($0, length(kind) + 2) }' "$record"
}

rm -rf "$prefix/lib/tamberlowen/Tamberlowen.app"
if [ -L "$prefix/bin/tamberlowen" ]; then rm -f "$prefix/bin/tamberlowen"; fi
rm -f "$applications/com.quend.tamberlowen.desktop"
rm -f "$prefix/share/icons/hicolor/scalable/apps/com.quend.tamberlowen.svg"
while IFS= read -r file; do
  # A link is removed only where it points into the bundle; every other recorded file is ours.
  if [ "$file" = "$prefix/bin/tamberlowen" ]; then continue; fi
  if [ -n "$file" ]; then rm -f "$file"; fi
done < <(recorded file)

# The desktop's caches describe what is left.
if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$applications" ]; then
  update-desktop-database -q "$applications" || true
fi
while IFS= read -r cache; do
  if [ -z "$cache" ]; then continue; fi
  folder="$(dirname "$cache")"
  if [ -z "$(find "$folder" -maxdepth 1 -name '*.desktop' -print -quit 2>/dev/null)" ]; then rm -f "$cache"; fi
done < <(recorded generated)

# The scheme handler's line; then the section and the file when the install made them and they are empty.
if [ -f "$config/mimeapps.list" ]; then
  sed -i '/^x-scheme-handler\/tamberlowen=com\.quend\.tamberlowen\.desktop;\?$/d' "$config/mimeapps.list"
fi
while IFS= read -r list; do
  if [ ! -f "$list" ]; then continue; fi
  # The [Default Applications] header goes when no key follows it before the next section.
  awk '
    function flush() {
      if (held != "") { if (keys) print held; for (i = 1; i <= n; i++) print body[i] }
      held = ""; n = 0; keys = 0
    }
    /^\[Default Applications\][[:space:]]*$/ { flush(); held = $0; next }
    /^\[/ { flush(); print; next }
    held != "" { body[++n] = $0; if ($0 !~ /^[[:space:]]*(#.*)?$/) keys = 1; next }
    { print }
    END { flush() }
  ' "$list" >"$list.new"
  mv "$list.new" "$list"
done < <(recorded mimeapps-section)
while IFS= read -r list; do
  if [ -f "$list" ] && ! grep -q '[^[:space:]]' "$list"; then rm -f "$list"; fi
done < <(recorded mimeapps-file)

rm -f "$config/autostart/com.quend.tamberlowen.desktop"

# The folders the install made and the watched ones, deepest first, each only when empty.
folders="$( { recorded folder; recorded watched-folder; } | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)"
rm -f "$record"
while IFS= read -r folder; do
  if [ -n "$folder" ] && [ -d "$folder" ]; then rmdir "$folder" 2>/dev/null || true; fi
done <<<"$folders"
rmdir "$prefix/lib/tamberlowen" 2>/dev/null || true
echo "Removed Tamberlowen from $prefix"
