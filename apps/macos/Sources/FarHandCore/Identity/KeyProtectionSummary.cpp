#include "FarHandCore/Identity/KeyProtectionSummary.h"

KeyProtectionSummary KeyProtectionSummary::make(const DeviceKeyStorage &keyStorage,
                                                std::optional<SecretStorageMode> secretStorageMode,
                                                const std::optional<std::string> &keyStorageNote) {
  KeyProtectionSummary summary;
  summary.details.push_back("Key storage: " + keyStorage.description());
  if (secretStorageMode) {
    if (auto note = secretStorageMode->detailNote()) summary.details.push_back(*note);
  }
  if (keyStorageNote) summary.details.push_back(*keyStorageNote);
  summary.isStrongest = keyStorage.kind() == DeviceKeyStorage::Kind::secureEnclave &&
                        secretStorageMode == SecretStorageMode(SecretStorageMode::dataProtection) && !keyStorageNote;
  if (!summary.isStrongest) summary.sentence = weakerSentence;
  return summary;
}
