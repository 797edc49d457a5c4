// The controller's pins of host keys: the first key a host Device ID presents is pinned once the
// access-code exchange has proved it; a different key later is refused before any code is tried,
// until the user accepts the new computer and the new key proves the code too.
//
// Main thread only, checked at every entry. Pins and pending replacements live in the secret store ("host-key-pins",
// "pending-host-keys"), keyed by the grant's host Device ID, values in canonical form.
#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "FarHandCore/Identity/HostKeyMismatch.h"
#include "FarHandCore/Identity/HostKeyPinDecision.h"
#include "FarHandCore/Identity/SecretStore.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Protocol/WireError.h"
#include "FarHandCore/Signaling/HostKeyAdmission.h"

class HostKeyPins : public QObject, public farhand::HostKeyAdmission {
  Q_OBJECT

 public:
  static constexpr const char *changedCode = "host_key_changed";
  static constexpr const char *changedSentence =
      "This Device ID now belongs to a different computer. If you reinstalled or replaced that computer, choose "
      "Trust the new computer; otherwise don't connect.";

  // Any thread: made with the identity store, which may be made on the keyring's worker and is
  // moved to the main thread before use.
  explicit HostKeyPins(SecretStore secrets, QObject *parent = nullptr);

  const std::optional<HostKeyMismatch> &mismatch() const { return mismatch_; }

  // Checks the key a grant presents before the exchange. Returns the refusal (code
  // "host_key_changed") for a key that differs from the pin, none when admitted. Secret-store read
  // failures are thrown unchanged, with nothing published.
  farhand::OptionalError<farhand::WireError> admit(const farhand::SessionGrantPayload &grant) override;
  // Pins the proved key of the awaited session; never fails (failures are logged).
  void confirm(const std::string &sessionID, const std::string &hostPubkey);
  // Records the refused key as the accepted replacement and forgets the host's remembered code.
  // Throws the secret store's errors, leaving the refusal published.
  void trustNewMac();
  void dismissMismatch();
  // Whether a remembered code of the host may be forgotten after a wrong-code report.
  bool mayForgetCode(const std::optional<std::string> &deviceID) const;

  HostKeyPinDecision decision(const std::string &deviceID, const std::optional<std::string> &presentedKey) const;
  std::optional<std::string> pinnedKey(const std::string &deviceID) const;
  std::optional<std::string> pendingKey(const std::string &deviceID) const;

  static std::optional<std::string> canonicalKey(const std::optional<std::string> &key);
  // A stored pin that is present but unusable (empty or no device key) is judged like a pin that
  // differs, so a damaged pin never silently admits another computer.
  static HostKeyPinDecision decide(const std::optional<std::string> &pinned,
                                   const std::optional<std::string> &presented,
                                   const std::optional<std::string> &pending);

 signals:
  void mismatchChanged();

 private:
  struct AwaitedProof {
    std::string sessionID;
    std::string deviceID;
    std::string key;
  };
  void setMismatch(std::optional<HostKeyMismatch> mismatch);
  static std::optional<std::string> entry(const std::map<std::string, std::string> &map, const std::string &key);

  SecretStore secrets_;
  std::optional<HostKeyMismatch> mismatch_;
  std::optional<AwaitedProof> awaitingProof_;
};
