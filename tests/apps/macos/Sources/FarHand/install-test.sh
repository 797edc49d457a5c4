#!/usr/bin/env bash
# scripts/install.sh into a temporary prefix with a temporary HOME and XDG folders: the bundle runs
# from there and reports itself installed (the build tree's copy does not), the desktop entry
# validates and handles tamberlowen:// links, the handler is registered; scripts/uninstall.sh
# removes it all. Usage: install-test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
prefix="$work/pre fix"
fail() { echo "install-test: $*" >&2; exit 1; }

TAMBERLOWEN_BUILD_DIR="$build_dir" bash "$source_dir/scripts/install.sh" "$prefix" >/dev/null
bundle="$prefix/lib/tamberlowen/Tamberlowen.app"
entry="$prefix/share/applications/com.quend.tamberlowen.desktop"
[ -x "$bundle/tamberlowen" ] || fail "no executable at the bundle's top level"
[ -f "$bundle/Contents/Info.json" ] || fail "no Contents/Info.json"
[ -f "$prefix/share/icons/hicolor/scalable/apps/com.quend.tamberlowen.svg" ] || fail "no icon"

version=$("$prefix/bin/tamberlowen" --version)
echo "$version" | grep -qx "installed bundle: $bundle" || fail "installed copy does not report itself installed: $version"
build_version=$("$build_dir/apps/macos/Sources/FarHand/tamberlowen" --version)
echo "$build_version" | grep -q "development run" || fail "build-tree copy reports: $build_version"
# The running program reads its version from the bundle's information, not from what was compiled.
sed -i 's/"build": "[^"]*"/"build": "4242"/' "$bundle/Contents/Info.json"
"$prefix/bin/tamberlowen" --version | grep -q "(build 4242)" || fail "build number not read from Info.json"

# Without the GLib event loop the application refuses to start.
if QT_NO_GLIB=1 "$prefix/bin/tamberlowen" 2>"$work/glib.err"; then fail "started with QT_NO_GLIB=1"; fi
grep -q "QT_NO_GLIB=1 is not supported" "$work/glib.err" || fail "no reason given for QT_NO_GLIB=1"

desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'MimeType=x-scheme-handler/tamberlowen;' "$entry" || fail "no scheme handler in the entry"
grep -qx "Exec=\"$bundle/tamberlowen\" %u" "$entry" || fail "Exec does not name the bundle: $(grep ^Exec= "$entry")"
grep -q '^x-scheme-handler/tamberlowen=com.quend.tamberlowen.desktop;' "$XDG_CONFIG_HOME/mimeapps.list" \
  || fail "scheme handler not registered"

bash "$source_dir/scripts/uninstall.sh" "$prefix" >/dev/null
[ ! -e "$bundle" ] && [ ! -e "$entry" ] && [ ! -e "$prefix/bin/tamberlowen" ] || fail "uninstall left files"
! grep -q 'x-scheme-handler/tamberlowen' "$XDG_CONFIG_HOME/mimeapps.list" || fail "handler still registered"
echo "install-test: ok"
