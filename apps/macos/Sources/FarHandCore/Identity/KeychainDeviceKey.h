// A software device key whose raw private scalar is the keychain item "device-key-software".
//
// Created or adopted only through a store round trip: the key is saved, read back and compared,
// and a key that does not come back exactly is never used. Store failures (KeychainError) pass
// through unchanged. Main thread.
#pragma once

#include <memory>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/DeviceKeyBlobStore.h"
#include "FarHandCore/Identity/DeviceSigningKey.h"

class KeychainDeviceKey final : public DeviceSigningKey {
 public:
  explicit KeychainDeviceKey(DeviceKey key) : key_(std::move(key)) {}

  // A fresh key adopted into the store.
  static std::unique_ptr<KeychainDeviceKey> create(DeviceKeyBlobStore &store);
  // Stores the key under "device-key-software" and returns the key read back from the store.
  // Throws DeviceKeyError::malformedPrivateKey("the Keychain did not return the key that was just
  // stored") when nothing or another key comes back. Replacing a different stored key is logged
  // as an error.
  static std::unique_ptr<KeychainDeviceKey> adopt(const DeviceKey &key, DeviceKeyBlobStore &store);
  // The stored key, or null when the account is empty; malformedPrivateKey for bad bytes.
  static std::unique_ptr<KeychainDeviceKey> load(DeviceKeyBlobStore &store);

  std::vector<std::uint8_t> publicKeyDER() const override { return key_.publicKeyDER(); }
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> data) const override { return key_.sign(data); }
  DeviceKeyStorage storage() const override { return DeviceKeyStorage::keychain(); }

  const DeviceKey &key() const { return key_; }

 private:
  DeviceKey key_;
};
