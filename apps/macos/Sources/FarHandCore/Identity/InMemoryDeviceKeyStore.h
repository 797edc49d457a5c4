// Device-key items in memory, for tests. While sealed, every operation fails with
// KeychainError::status(-25291) (no keychain available) and changes nothing. Single-threaded.
#pragma once

#include <map>

#include "FarHandCore/Identity/DeviceKeyBlobStore.h"

class InMemoryDeviceKeyStore final : public DeviceKeyBlobStore {
 public:
  std::map<DeviceKeyAccount, std::vector<std::uint8_t>> blobs;
  bool isSealed = false;

  std::optional<std::vector<std::uint8_t>> load(DeviceKeyAccount account) override;
  void save(std::span<const std::uint8_t> data, DeviceKeyAccount account) override;
  void remove(DeviceKeyAccount account) override;
};
