/*
 * Decides whether a session grant's host key may be used, and pins a key only after it has been
 * proved. admit() judges the grant against the stored pin and pending replacement, and remembers
 * an unpinned key in awaitingProof_. confirm() must follow for the same session and key before
 * that key is saved. A differing key is refused and kept in mismatch_, until the user either
 * dismisses it or calls trustNewMac(), which stores the key as pending for a later grant. The
 * instance methods that reach the store or the mismatch from outside require the main thread.
 */
#include "FarHandCore/Identity/HostKeyPins.h"

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "TolvaneCore/DevicePublicKey.h"

HostKeyPins::HostKeyPins(SecretStore secrets, QObject *parent) : QObject(parent), secrets_(std::move(secrets)) {}

// Keys are compared only in canonical form, so two spellings of one key are equal. Absent, empty
// and unparsable keys all become nullopt.
std::optional<std::string> HostKeyPins::canonicalKey(const std::optional<std::string> &key) {
  if (!key || key->empty()) return std::nullopt;
  try {
    return TolvaneCore::DevicePublicKey::canonical(*key);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

HostKeyPinDecision HostKeyPins::decide(const std::optional<std::string> &pinned,
                                       const std::optional<std::string> &presented,
                                       const std::optional<std::string> &pending) {
  // Tests the stored text and not its canonical form: a pin that does not parse must not look like
  // a missing one, or any key would pass as a first use.
  if (!pinned) return HostKeyPinDecision::firstUse;
  const auto pin = canonicalKey(pinned);
  if (!pin) {
    FHLog::error([] { return "identity: a stored host-key pin is not a device key; judging it as a different key"; });
  }
  const auto shown = canonicalKey(presented);
  if (!shown) return HostKeyPinDecision::mismatch;
  if (pin && *shown == *pin) return HostKeyPinDecision::match;
  // With pin A and pending B, a grant showing A is a match, B is a pending replacement and C is a
  // mismatch.
  const auto replacement = canonicalKey(pending);
  if (!replacement) return HostKeyPinDecision::mismatch;
  if (*shown == *replacement) return HostKeyPinDecision::pendingReplacement;
  return HostKeyPinDecision::mismatch;
}

std::optional<std::string> HostKeyPins::entry(const std::map<std::string, std::string> &map, const std::string &key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

void HostKeyPins::setMismatch(std::optional<HostKeyMismatch> mismatch) {
  // Setting an equal value emits nothing, so mismatchChanged means the value really differs.
  if (mismatch_ == mismatch) return;
  mismatch_ = std::move(mismatch);
  emit mismatchChanged();
}

farhand::OptionalError<farhand::WireError> HostKeyPins::admit(const farhand::SessionGrantPayload &grant) {
  MainThreadCheck::require();
  // A new grant discards the proof an earlier one was waiting for, so a late confirm() for that
  // session does nothing.
  awaitingProof_.reset();
  const std::string &host = grant.hostDeviceId;
  const auto presented = canonicalKey(grant.hostPubkey);
  const auto pins = secrets_.hostKeyPins();
  const auto pending = secrets_.pendingHostKeys();
  switch (decide(entry(pins, host), grant.hostPubkey, entry(pending, host))) {
    case HostKeyPinDecision::match:
      setMismatch(std::nullopt);
      return std::nullopt;
    case HostKeyPinDecision::firstUse:
    case HostKeyPinDecision::pendingReplacement:
      setMismatch(std::nullopt);
      // Nothing is pinned yet; the key only waits for confirm(). Without a usable key there is
      // nothing to wait for, and confirm() will return early.
      if (presented) awaitingProof_ = AwaitedProof{grant.sessionId, host, *presented};
      return std::nullopt;
    case HostKeyPinDecision::mismatch:
      break;
  }
  FHLog::error([&] {
    return "host key for " + host + " differs from the pinned key; refusing before the access-code exchange";
  });
  // presented may be nullopt here, in which case trustNewMac() has no key to accept and does
  // nothing.
  setMismatch(HostKeyMismatch{host, presented});
  return farhand::WireError::protocolError(changedCode, changedSentence, 0, std::nullopt);
}

void HostKeyPins::confirm(const std::string &sessionID, const std::string &hostPubkey) {
  MainThreadCheck::require();
  // Both the session and the canonical key must equal what admit() recorded; a call that differs
  // leaves the awaited proof in place.
  if (!awaitingProof_ || sessionID != awaitingProof_->sessionID) return;
  const auto proved = canonicalKey(hostPubkey);
  if (!proved || *proved != awaitingProof_->key) return;
  // Copied before the reset destroys it. Resetting ahead of the store work means one proof is used
  // once, even when saving fails.
  const AwaitedProof awaited = *awaitingProof_;
  awaitingProof_.reset();
  try {
    auto pins = secrets_.hostKeyPins();
    auto pending = secrets_.pendingHostKeys();
    const bool pendingMatches = entry(pending, awaited.deviceID) == awaited.key;
    // The store is read afresh, as it may have changed since admit(). An existing pin is
    // overwritten only if this very key is still pending.
    if (pins.contains(awaited.deviceID) && !pendingMatches) return;
    pins[awaited.deviceID] = awaited.key;
    // The pin is saved before the pending entry is removed. If the second save throws, the new pin
    // already stands and the next grant is a plain match; the reverse order could lose the
    // approved replacement.
    secrets_.saveHostKeyPins(pins);
    if (pendingMatches) {
      pending.erase(awaited.deviceID);
      secrets_.savePendingHostKeys(pending);
    }
    FHLog::info([&] { return "pinned the host key for " + awaited.deviceID; });
  } catch (const std::exception &error) {
    FHLog::error(
        [&] { return "the host key for " + awaited.deviceID + " could not be pinned: " + std::string(error.what()); });
  }
}

void HostKeyPins::trustNewMac() {
  MainThreadCheck::require();
  if (!mismatch_ || !mismatch_->presentedKey) return;
  const HostKeyMismatch refused = *mismatch_;
  auto pending = secrets_.pendingHostKeys();
  // The old pin stays until confirm() replaces it, so until then a grant showing the old key still
  // matches.
  pending[refused.deviceID] = *refused.presentedKey;
  secrets_.savePendingHostKeys(pending);
  secrets_.forgetPeerCode(refused.deviceID);
  FHLog::info([&] {
    return "the host key for " + refused.deviceID + " will be replaced once the new computer proves its code";
  });
  // Comes last, so an exception from the store leaves the mismatch standing and the user can try
  // again.
  setMismatch(std::nullopt);
}

void HostKeyPins::dismissMismatch() {
  MainThreadCheck::require();
  setMismatch(std::nullopt);
}

bool HostKeyPins::mayForgetCode(const std::optional<std::string> &deviceID) const {
  MainThreadCheck::require();
  if (!deviceID) return true;
  try {
    return !secrets_.hostKeyPins().contains(*deviceID);
  } catch (const std::exception &error) {
    FHLog::error([&] { return "host key pins could not be read: " + std::string(error.what()); });
    return true;
  }
}

// Judges as admit() does but changes neither awaitingProof_ nor mismatch_. Exceptions from reading
// the store reach the caller.
HostKeyPinDecision HostKeyPins::decision(const std::string &deviceID,
                                         const std::optional<std::string> &presentedKey) const {
  MainThreadCheck::require();
  return decide(entry(secrets_.hostKeyPins(), deviceID), presentedKey, entry(secrets_.pendingHostKeys(), deviceID));
}

// A failed read also gives nullopt, so the result alone does not prove that no pin exists.
std::optional<std::string> HostKeyPins::pinnedKey(const std::string &deviceID) const {
  MainThreadCheck::require();
  try {
    return entry(secrets_.hostKeyPins(), deviceID);
  } catch (const std::exception &error) {
    FHLog::error([&] { return "host key pins could not be read: " + std::string(error.what()); });
    return std::nullopt;
  }
}

std::optional<std::string> HostKeyPins::pendingKey(const std::string &deviceID) const {
  MainThreadCheck::require();
  try {
    return entry(secrets_.pendingHostKeys(), deviceID);
  } catch (const std::exception &error) {
    FHLog::error([&] { return "host key pins could not be read: " + std::string(error.what()); });
    return std::nullopt;
  }
}
