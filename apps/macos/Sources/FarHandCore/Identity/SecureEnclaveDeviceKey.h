// The hardware device key. There is no Secure Enclave on Linux: creating one fails with
// SecureEnclaveError::notAvailable, so new identities get a keychain key instead.
#pragma once

#include <memory>

#include "FarHandCore/Identity/DeviceKeyBlobStore.h"
#include "FarHandCore/Identity/DeviceSigningKey.h"

class SecureEnclaveDeviceKey final : public DeviceSigningKey {
 public:
  // Always false here.
  static bool isSupported() { return false; }

  // Throws SecureEnclaveError::notAvailable; nothing is written to the store.
  static std::unique_ptr<SecureEnclaveDeviceKey> create(DeviceKeyBlobStore &store);
  // Null when "device-key" is empty; store failures pass through; stored key data cannot be
  // reopened here and fails with SecureEnclaveError::notAvailable.
  static std::unique_ptr<SecureEnclaveDeviceKey> load(DeviceKeyBlobStore &store);

  std::vector<std::uint8_t> publicKeyDER() const override;
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> data) const override;
  DeviceKeyStorage storage() const override { return DeviceKeyStorage::secureEnclave(); }

 private:
  SecureEnclaveDeviceKey() = default;
};
