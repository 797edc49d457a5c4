#!/usr/bin/env bash
# Removes what scripts/install.sh [PREFIX] installed (PREFIX defaults to ~/.local), the scheme
# handler's mimeapps.list entry and the launch-at-login entry included. Settings and the identity
# stay.
set -euo pipefail
prefix="${1:-$HOME/.local}"
[ -d "$prefix" ] || exit 0
prefix="$(cd "$prefix" && pwd)"
rm -rf "$prefix/lib/tamberlowen/Tamberlowen.app"
rmdir "$prefix/lib/tamberlowen" 2>/dev/null || true
if [ -L "$prefix/bin/tamberlowen" ]; then rm -f "$prefix/bin/tamberlowen"; fi
rm -f "$prefix/share/applications/com.quend.tamberlowen.desktop"
rm -f "$prefix/share/icons/hicolor/scalable/apps/com.quend.tamberlowen.svg"
if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$prefix/share/applications" ]; then
  update-desktop-database -q "$prefix/share/applications" || true
fi
config="${XDG_CONFIG_HOME:-$HOME/.config}"
if [ -f "$config/mimeapps.list" ]; then
  sed -i '/^x-scheme-handler\/tamberlowen=com\.quend\.tamberlowen\.desktop;\?$/d' "$config/mimeapps.list"
fi
rm -f "$config/autostart/com.quend.tamberlowen.desktop"
echo "Removed Tamberlowen from $prefix"
