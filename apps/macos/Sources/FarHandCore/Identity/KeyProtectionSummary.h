// How strongly this machine protects its credentials, as the host screen shows it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Identity/DeviceKeyStorage.h"
#include "FarHandCore/Identity/SecretStorageMode.h"

struct KeyProtectionSummary {
  static constexpr const char *weakerSentence = "This computer can\u2019t protect its credentials as strongly as usual.";

  bool isStrongest = false;
  // weakerSentence unless strongest.
  std::optional<std::string> sentence;
  // "Key storage: " + the storage's description, the login keychain's note in login mode, then
  // the key-storage note when there is one.
  std::vector<std::string> details;

  friend bool operator==(const KeyProtectionSummary &, const KeyProtectionSummary &) = default;

  // Strongest, with no note, for a Secure Enclave key with the data-protection keychain, and, on a
  // computer without a Secure Enclave, for a software key in the login keyring. A key kept in the
  // identity file (a developer file identity, or a key used from the file for this launch, which
  // carries a note) is never strongest.
  static KeyProtectionSummary make(const DeviceKeyStorage &keyStorage,
                                   std::optional<SecretStorageMode> secretStorageMode,
                                   const std::optional<std::string> &keyStorageNote);
};
