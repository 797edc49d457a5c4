#!/bin/sh
# Makes a release of Tamberlowen: stamps the version and build into the bundle's Contents/Info.json,
# signs it with the publisher's and the notary's key files, packs the release archive and writes
# the release record the feed serves (release.json: version, build, minimumOS, url, sha256, size,
# notes, publishedAt, critical).
#
#   scripts/make-release.sh --build-dir DIR --bundle Tamberlowen.app --version V --build B \
#       --publisher publisher.pem --notary notary.pem --url https://… --out FOLDER \
#       [--minimum-os M] [--critical] [--notes TEXT]
#
# DIR is the build that produced the bundle (its fh-release tool is used): a folder of its own,
# build-release/ in the README, configured with the real update keys and without the development
# option, never build/, which the tests configure for development. The bundle is copied;
# the given folder is left as it is. Refuses a build configured with throwaway test keys, a
# publisher key whose public half is not the one the build trusts (its updates could never be
# installed), and a bundle holding the development program (it would trust keys from its
# environment). Key files are PEM Ed25519 private keys; they are never copied or printed.
set -eu

fail() { echo "make-release: $*" >&2; exit 1; }

build_dir= bundle= version= build= publisher= notary= url= out= minimum_os=1 critical= notes=
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --bundle) bundle=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --publisher) publisher=$2; shift 2 ;;
    --notary) notary=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --minimum-os) minimum_os=$2; shift 2 ;;
    --critical) critical=--critical; shift ;;
    --notes) notes=$2; shift 2 ;;
    *) fail "unknown argument: $1" ;;
  esac
done
for required in build_dir bundle version build publisher notary url out; do
  eval "value=\${$required}"
  [ -n "$value" ] || fail "--$(echo "$required" | tr _ -) is required"
done

cache="$build_dir/CMakeCache.txt"
[ -f "$cache" ] || fail "$build_dir is not a configured build folder"
if grep -Eq '^TAMBERLOWEN_UPDATE_TEST_KEYS:BOOL=(ON|TRUE|YES|1)$' "$cache"; then
  fail "$build_dir trusts throwaway test keys; a release must come from a build configured with the real public keys"
fi
if grep -Eq '^TAMBERLOWEN_THREAD_CHECKS:BOOL=(ON|TRUE|YES|1)$' "$cache"; then
  fail "$build_dir checks main-thread entries (TAMBERLOWEN_THREAD_CHECKS); a release comes from a build without them, a folder of its own such as build-release/ configured without TAMBERLOWEN_DEVELOPMENT (see the README)"
fi
trusted=$(sed -n 's/^TAMBERLOWEN_PUBLISHER_KEY:STRING=//p' "$cache" | tr 'A-F' 'a-f')
[ -n "$trusted" ] || fail "$build_dir has no publisher key configured (TAMBERLOWEN_PUBLISHER_KEY)"

tool="$build_dir/tools/fh-release/fh-release"
[ -x "$tool" ] || cmake --build "$build_dir" --target fh-release -j3 >/dev/null
[ -x "$tool" ] || fail "fh-release was not built in $build_dir"
given=$("$tool" public-key "$publisher") || fail "cannot read the publisher key"
[ "$given" = "$trusted" ] || fail "the publisher key is not the one $build_dir trusts"

[ -d "$bundle" ] || fail "$bundle is not a folder"
# The development program reads switches from its environment, among them update keys to trust.
if [ -x "$bundle/tamberlowen" ] && "$bundle/tamberlowen" --version 2>/dev/null | grep -qx 'development switches compiled in'; then
  fail "$bundle holds the development program (tamberlowen-dev); a release holds the released tamberlowen"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$bundle" "$work/Tamberlowen.app"
set -- --app "$work/Tamberlowen.app" --version "$version" --build "$build" --publisher "$publisher" \
  --notary "$notary" --url "$url" --out "$out" --minimum-os "$minimum_os"
[ -n "$critical" ] && set -- "$@" --critical
[ -n "$notes" ] && set -- "$@" --notes "$notes"
"$tool" release "$@"
