// A software device key kept in a developer identity file (or, for one launch, a legacy file key
// that could not move to the keychain).
#pragma once

#include <filesystem>

#include "FarHandCore/Identity/DeviceKey.h"
#include "FarHandCore/Identity/DeviceSigningKey.h"

class FileDeviceKey final : public DeviceSigningKey {
 public:
  FileDeviceKey(DeviceKey key, std::filesystem::path identityFile)
      : key_(std::move(key)), identityFile_(std::move(identityFile)) {}

  std::vector<std::uint8_t> publicKeyDER() const override { return key_.publicKeyDER(); }
  std::vector<std::uint8_t> sign(std::span<const std::uint8_t> data) const override { return key_.sign(data); }
  DeviceKeyStorage storage() const override { return DeviceKeyStorage::file(identityFile_); }

  const DeviceKey &key() const { return key_; }
  const std::filesystem::path &url() const { return identityFile_; }

 private:
  DeviceKey key_;
  std::filesystem::path identityFile_;
};
