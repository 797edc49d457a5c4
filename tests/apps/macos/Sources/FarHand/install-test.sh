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

TAMBERLOWEN_BUILD_DIR="$build_dir" bash "$source_dir/scripts/install.sh" "$prefix" >"$work/install.out"
# A copy built here has no publisher's signature: the output ends saying it does not update itself.
[ "$(tail -n 1 "$work/install.out")" = "This copy was built from source and does not update itself." ] ||
  fail "the install of a copy built from source does not end with the no-update line: $(cat "$work/install.out")"
[ "$(grep -c 'does not update itself' "$work/install.out")" = 1 ] || fail "the no-update line is not said once"
bundle="$prefix/lib/tamberlowen/Tamberlowen.app"
entry="$prefix/share/applications/com.quend.tamberlowen.desktop"
[ -x "$bundle/tamberlowen" ] || fail "no executable at the bundle's top level"
[ -f "$bundle/Contents/Info.json" ] || fail "no Contents/Info.json"
[ -f "$prefix/share/icons/hicolor/scalable/apps/com.quend.tamberlowen.svg" ] || fail "no icon"

version=$("$prefix/bin/tamberlowen" --version)
echo "$version" | grep -qx "installed bundle: $bundle" || fail "installed copy does not report itself installed: $version"
build_version=$("$build_dir/apps/macos/Sources/FarHand/tamberlowen" --version)
echo "$build_version" | grep -q "development run" || fail "build-tree copy reports: $build_version"
# The build-tree copy reports the version and build compiled into it, which are those the build
# configured (the bundle's Info.json is written from the same values): a definition that missed its
# source file would leave "0.0.0".
configured=$(sed -E 's/.*"version": "([^"]*)", "build": "([^"]*)".*/Tamberlowen \1 (build \2)/' "$build_dir/bundle/Info.json")
[ "$(echo "$build_version" | head -n 1)" = "$configured" ] ||
  fail "the build-tree copy reports $(echo "$build_version" | head -n 1), not $configured"
if echo "$version" | grep -q "development switches"; then fail "the released program reports development switches"; fi
dev="$build_dir/apps/macos/Sources/FarHand/tamberlowen-dev"
if [ -x "$dev" ]; then
  "$dev" --version | grep -qx "development switches compiled in" || fail "the development program does not say so"
fi
# The running program reads its version from the bundle's information, not from what was compiled.
sed -i 's/"build": "[^"]*"/"build": "4242"/' "$bundle/Contents/Info.json"
"$prefix/bin/tamberlowen" --version | grep -q "(build 4242)" || fail "build number not read from Info.json"

# Without the GLib event loop the application refuses to start (on a platform that needs no display).
if QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 "$prefix/bin/tamberlowen" 2>"$work/glib.err"; then fail "started with QT_NO_GLIB=1"; fi
grep -q "QT_NO_GLIB=1 is not supported" "$work/glib.err" || fail "no reason given for QT_NO_GLIB=1"

desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'MimeType=x-scheme-handler/tamberlowen;' "$entry" || fail "no scheme handler in the entry"
grep -qx "Exec=\"$bundle/tamberlowen\" %u" "$entry" || fail "Exec does not name the bundle: $(grep ^Exec= "$entry")"
grep -q '^x-scheme-handler/tamberlowen=com.quend.tamberlowen.desktop;' "$XDG_CONFIG_HOME/mimeapps.list" \
  || fail "scheme handler not registered"

bash "$source_dir/scripts/uninstall.sh" "$prefix" >/dev/null
[ ! -e "$bundle" ] && [ ! -e "$entry" ] && [ ! -e "$prefix/bin/tamberlowen" ] || fail "uninstall left files"
! grep -q 'x-scheme-handler/tamberlowen' "$XDG_CONFIG_HOME/mimeapps.list" || fail "handler still registered"

# A given bundle (a signed release) is installed exactly as it is: every entry's type, permission
# bits, size and link target kept, the executable not stripped. A folder that is no bundle is refused.
given="$work/given/Tamberlowen.app"
mkdir -p "$given/Contents/Resources"
cp "$build_dir/bundle/Tamberlowen.app/Contents/Info.json" "$given/Contents/Info.json"
cp "$build_dir/bundle/Tamberlowen.app/Contents/Resources/com.quend.tamberlowen.svg" "$given/Contents/Resources/"
# A small stand-in executable: strip would refuse it, so the install must leave it alone.
printf '#!/bin/sh\necho given\n' >"$given/tamberlowen"
chmod 0755 "$given/tamberlowen"
chmod 0640 "$given/Contents/Info.json"
ln -s Resources "$given/Contents/Pictures"
# Stand-ins for the publisher's and the notary's signatures: a signed bundle says nothing of updates.
printf 'publisher' >"$given/Contents/Signature.publisher"
printf 'notary' >"$given/Contents/Signature.notary"
listing() { (cd "$1" && find . -printf '%p %y %m %s %l\n' | sort); }
TAMBERLOWEN_BUNDLE="$given" TAMBERLOWEN_BUILD_DIR="$build_dir" bash "$source_dir/scripts/install.sh" "$prefix" >"$work/given.out"
if grep -q "does not update itself" "$work/given.out"; then fail "a signed bundle was called a copy that does not update"; fi
[ "$(listing "$given")" = "$(listing "$bundle")" ] || fail "the given bundle changed on install: $(diff <(listing "$given") <(listing "$bundle"))"
cmp -s "$given/tamberlowen" "$bundle/tamberlowen" || fail "the given bundle's executable changed on install"
mkdir -p "$work/not-a-bundle"
if TAMBERLOWEN_BUNDLE="$work/not-a-bundle" bash "$source_dir/scripts/install.sh" "$work/other" 2>"$work/refused.err"; then
  fail "installed a folder that is no bundle"
fi
grep -q "is not a Tamberlowen.app folder" "$work/refused.err" || fail "no reason given for a folder that is no bundle"
bash "$source_dir/scripts/uninstall.sh" "$prefix" >/dev/null

# Install, turn on launch at login, uninstall: afterwards every folder looks as it did before the
# install, both where the prefix and the XDG folders did not exist (all of it goes again, down to
# the empty folders and the handler's section and file) and where they did (they stay, with what
# was in them: another application's entry and handler, another autostart entry). Launch at login
# is turned on as the application does it: its entry in the autostart folder, made when missing.
standin="$work/standin/Tamberlowen.app"
mkdir -p "$standin/Contents/Resources"
cp "$build_dir/bundle/Tamberlowen.app/Contents/Info.json" "$standin/Contents/Info.json"
cp "$build_dir/bundle/Tamberlowen.app/Contents/Resources/com.quend.tamberlowen.svg" "$standin/Contents/Resources/"
printf '#!/bin/sh\necho standin\n' >"$standin/tamberlowen"
chmod 0755 "$standin/tamberlowen"
tree_listing() { (cd "$1" && find . -printf '%p %y %m\n' | sort); }
for existing in no yes; do
  (
    sandbox="$work/sandbox-$existing"
    mkdir -p "$sandbox/home"
    export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/config here" XDG_DATA_HOME="$sandbox/home/data"
    prefix="$sandbox/home/pre fix/local"
    if [ "$existing" = yes ]; then
      mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/share/applications" "$prefix/share/icons" "$XDG_DATA_HOME"
      mkdir -p "$XDG_CONFIG_HOME/autostart"
      printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other %%u\nMimeType=x-scheme-handler/other;\n' \
        >"$prefix/share/applications/other.desktop"
      update-desktop-database -q "$prefix/share/applications"
      printf '[Default Applications]\nx-scheme-handler/other=other.desktop;\n' >"$XDG_CONFIG_HOME/mimeapps.list"
      printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\n' >"$XDG_CONFIG_HOME/autostart/other.desktop"
    fi
    before="$(tree_listing "$sandbox")"
    mimeapps_before="$(cat "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null || true)"
    TAMBERLOWEN_BUNDLE="$standin" bash "$source_dir/scripts/install.sh" "$prefix" >/dev/null
    [ -x "$prefix/bin/tamberlowen" ] || fail "($existing) not installed"
    grep -q '^x-scheme-handler/tamberlowen=' "$XDG_CONFIG_HOME/mimeapps.list" || fail "($existing) handler not registered"
    mkdir -p "$XDG_CONFIG_HOME/autostart"
    printf '[Desktop Entry]\nType=Application\nName=Tamberlowen\nExec="%s"\n' "$prefix/lib/tamberlowen/Tamberlowen.app/tamberlowen" \
      >"$XDG_CONFIG_HOME/autostart/com.quend.tamberlowen.desktop"
    bash "$source_dir/scripts/uninstall.sh" "$prefix" >/dev/null
    after="$(tree_listing "$sandbox")"
    [ "$before" = "$after" ] || fail "($existing) the folders differ after uninstall: $(diff <(echo "$before") <(echo "$after"))"
    [ "$mimeapps_before" = "$(cat "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null || true)" ] \
      || fail "($existing) mimeapps.list differs after uninstall: $(cat "$XDG_CONFIG_HOME/mimeapps.list")"
    if [ "$existing" = yes ]; then
      grep -q 'x-scheme-handler/other' "$prefix/share/applications/mimeinfo.cache" || fail "the cache lost the other entry"
    fi
  ) || exit 1
done
echo "install-test: ok"
