#!/bin/sh
# make-release.sh as a publisher runs it, on a throwaway bundle and throwaway keys:
#   - a build that trusts test keys is refused;
#   - a build with the main-thread checks on is refused;
#   - a publisher key other than the trusted one is refused;
#   - a bundle holding the development program is refused;
#   - otherwise the release record names the archive's real digest and size, and the archive holds
#     the signed, stamped bundle.
# Arguments: the source folder and the build folder (which has fh-release built).
set -eu
source_dir=$1 build_dir=$2
script="$source_dir/scripts/make-release.sh"
tool="$build_dir/tools/fh-release/fh-release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genpkey -algorithm ed25519 -out "$work/publisher.pem" 2>/dev/null
openssl genpkey -algorithm ed25519 -out "$work/notary.pem" 2>/dev/null
openssl genpkey -algorithm ed25519 -out "$work/other.pem" 2>/dev/null
mkdir -p "$work/Tamberlowen.app/Contents"
printf '{"identifier":"com.quend.tamberlowen"}' > "$work/Tamberlowen.app/Contents/Info.json"
printf '#!/bin/sh\n' > "$work/Tamberlowen.app/tamberlowen"
chmod 755 "$work/Tamberlowen.app/tamberlowen"

# A build folder as the release script sees it: its cache and its tool.
fake_build() {
  mkdir -p "$work/$1/tools/fh-release"
  ln -sf "$(realpath "$tool")" "$work/$1/tools/fh-release/fh-release"
  printf 'TAMBERLOWEN_UPDATE_TEST_KEYS:BOOL=%s\nTAMBERLOWEN_PUBLISHER_KEY:STRING=%s\n' "$2" "$3" > "$work/$1/CMakeCache.txt"
}
publisher_key=$("$tool" public-key "$work/publisher.pem")
fake_build test-keys ON ""
fake_build real-keys OFF "$publisher_key"
fake_build thread-checks OFF "$publisher_key"
echo 'TAMBERLOWEN_THREAD_CHECKS:BOOL=ON' >> "$work/thread-checks/CMakeCache.txt"

# A bundle whose executable answers --version as the development program does.
mkdir -p "$work/dev"
cp -R "$work/Tamberlowen.app" "$work/dev/Tamberlowen.app"
printf '#!/bin/sh\necho "Tamberlowen 2.1 (build 210)"\necho "development switches compiled in"\n' \
  > "$work/dev/Tamberlowen.app/tamberlowen"

bundle="$work/Tamberlowen.app"
run() {
  "$script" --build-dir "$work/$1" --bundle "$bundle" --version 2.1 --build 210 \
    --publisher "$work/$2" --notary "$work/notary.pem" --url https://downloads.example.test/t-2.1.tar.zst \
    --out "$work/out-$1" --notes "Fixes." >"$work/stdout" 2>"$work/stderr"
}
expect_refusal() {
  if run "$1" "$2"; then echo "FAIL: $3 was accepted"; exit 1; fi
  grep -q "$4" "$work/stderr" || { echo "FAIL: $3: unexpected message:"; cat "$work/stderr"; exit 1; }
}
expect_refusal test-keys publisher.pem "a build with test keys" "trusts throwaway test keys"
expect_refusal real-keys other.pem "another publisher key" "is not the one"
expect_refusal thread-checks publisher.pem "a build with thread checks" "checks main-thread entries"
bundle="$work/dev/Tamberlowen.app"
expect_refusal real-keys publisher.pem "the development program" "holds the development program"
bundle="$work/Tamberlowen.app"

run real-keys publisher.pem || { echo "FAIL: the release was refused:"; cat "$work/stderr"; exit 1; }
archive="$work/out-real-keys/Tamberlowen-2.1.tar.zst"
record="$work/out-real-keys/release.json"
digest=$(sha256sum "$archive" | cut -d' ' -f1)
size=$(stat -c %s "$archive")
python3 - "$record" "$digest" "$size" <<'PY'
import json, sys
record = json.load(open(sys.argv[1]))
expected = {"version": "2.1", "build": "210", "minimumOS": "1", "url": "https://downloads.example.test/t-2.1.tar.zst",
            "sha256": sys.argv[2], "size": int(sys.argv[3]), "notes": "Fixes.", "critical": False}
for key, value in expected.items():
    assert record[key] == value, (key, record[key], value)
assert isinstance(record["publishedAt"], int)
PY
mkdir "$work/unpacked"
tar --zstd -xf "$archive" -C "$work/unpacked"
grep -q '"build": "210"' "$work/unpacked/Tamberlowen.app/Contents/Info.json" || { echo "FAIL: not stamped"; exit 1; }
for file in Signature.manifest Signature.publisher Signature.notary; do
  [ -f "$work/unpacked/Tamberlowen.app/Contents/$file" ] || { echo "FAIL: $file missing"; exit 1; }
done
# The given bundle itself is left unsigned and unstamped.
[ ! -e "$work/Tamberlowen.app/Contents/Signature.manifest" ] || { echo "FAIL: the input was changed"; exit 1; }
echo "make-release: all cases passed"
