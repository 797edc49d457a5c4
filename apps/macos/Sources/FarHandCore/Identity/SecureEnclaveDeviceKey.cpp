/*
 * Stands in for the hardware key where none exists: both factories refuse, so callers must be
 * ready for the exception.
 */
#include "FarHandCore/Identity/SecureEnclaveDeviceKey.h"

#include "FarHandCore/Identity/SecureEnclaveError.h"

std::unique_ptr<SecureEnclaveDeviceKey> SecureEnclaveDeviceKey::create(DeviceKeyBlobStore &) {
  throw SecureEnclaveError::notAvailable();
}

std::unique_ptr<SecureEnclaveDeviceKey> SecureEnclaveDeviceKey::load(DeviceKeyBlobStore &store) {
  // Only the presence of stored data matters; null means no such key was saved, which callers can
  // tell from one that cannot be opened.
  if (!store.load(DeviceKeyAccount::secureEnclave)) return nullptr;
  throw SecureEnclaveError::notAvailable();
}

// No instance can exist (both factories refuse); these keep the interface complete.
std::vector<std::uint8_t> SecureEnclaveDeviceKey::publicKeyDER() const { return {}; }
std::vector<std::uint8_t> SecureEnclaveDeviceKey::sign(std::span<const std::uint8_t>) const {
  throw SecureEnclaveError::notAvailable();
}
