/*
 * Turns the key's storage kind, the secret storage mode and an optional note into display lines
 * and one verdict. The lines do not affect the verdict, which needs one of two exact pairs of kind
 * and mode.
 */
#include "FarHandCore/Identity/KeyProtectionSummary.h"

#include "FarHandCore/Identity/SecureEnclaveDeviceKey.h"

KeyProtectionSummary KeyProtectionSummary::make(const DeviceKeyStorage &keyStorage,
                                                std::optional<SecretStorageMode> secretStorageMode,
                                                const std::optional<std::string> &keyStorageNote) {
  KeyProtectionSummary summary;
  summary.details.push_back("Key storage: " + keyStorage.description());
  if (secretStorageMode) {
    if (auto note = secretStorageMode->detailNote()) summary.details.push_back(*note);
  }
  if (keyStorageNote) summary.details.push_back(*keyStorageNote);
  // Without a Secure Enclave or a protected keyring, a software key in the login keyring is the
  // strongest protection this computer allows.
  const bool enclaveProtected = keyStorage.kind() == DeviceKeyStorage::Kind::secureEnclave &&
                                secretStorageMode == SecretStorageMode(SecretStorageMode::dataProtection);
  // An absent mode equals neither value compared here, so without a mode the result is the weaker
  // sentence.
  const bool loginKeyringProtected = keyStorage.kind() == DeviceKeyStorage::Kind::keychain &&
                                     secretStorageMode == SecretStorageMode(SecretStorageMode::login) &&
                                     !SecureEnclaveDeviceKey::isSupported();
  // A note alone costs the verdict: a login-keyring key on a computer with no enclave still gets
  // weakerSentence when keyStorageNote is set.
  summary.isStrongest = (enclaveProtected || loginKeyringProtected) && !keyStorageNote;
  if (!summary.isStrongest) summary.sentence = weakerSentence;
  return summary;
}
