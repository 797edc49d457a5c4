#!/usr/bin/env bash
# The session coordinator and its five stages check the main thread at every public entry (their
# headers promise it): check-main-thread-entries.py lists the entries and fails on one without the
# check. It is shown failing first, on a sample class whose unchecked entries are known.
# Usage: check-main-thread-entries.sh REPO
set -u
repo=$1
here=$(dirname "$0")
core=apps/macos/Sources/FarHandCore
out=$(mktemp)
trap 'rm -f "$out"' EXIT

python3 "$here/check-main-thread-entries.py" "$repo" \
  farhand::Sample=tests/architecture/main-thread-entries-sample/Sample.h >"$out"
status=$?
named=$(sed -n 's/^FAIL farhand::Sample::\([^ ]*\) .*/\1/p' "$out" | sort | tr '\n' ' ')
if [ "$status" != 1 ] || [ "$named" != "Sample setName stop " ]; then
  cat "$out"
  echo "FAIL: on the sample class the check named '$named' (status $status), not 'Sample setName stop'"
  exit 1
fi

python3 "$here/check-main-thread-entries.py" "$repo" \
  farhand::SessionCoordinator=$core/Signaling/SessionCoordinator.h \
  farhand::AccessCodeExchangeDriver=$core/Signaling/AccessCodeExchangeDriver.h \
  farhand::ConsentGate=$core/Signaling/ConsentGate.h \
  farhand::NegotiationBridge=$core/Signaling/NegotiationBridge.h \
  farhand::MediaInputBridge=$core/Signaling/MediaInputBridge.h \
  farhand::HostCaptureLifecycle=$core/Host/HostCaptureLifecycle.h
