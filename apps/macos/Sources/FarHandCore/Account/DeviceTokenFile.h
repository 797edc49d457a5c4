// One account record in an owner-only file: the store of a developer identity folder, beside its
// "identity.json".
//
// load() gives none when no file exists; otherwise it tightens the file to 0600 (the notice is
// dropped) and reads it, a failure being SecureFileError::readFailed with the path. save() makes
// the folder owner-only and replaces the file atomically (0600). remove() of an absent file
// succeeds. Failures are SecureFileError, unchanged. Synchronous, on the caller's thread.
#pragma once

#include <filesystem>

#include "FarHandCore/Account/DeviceTokenBlobStore.h"

namespace farhand {

class DeviceTokenFile final : public DeviceTokenBlobStore {
 public:
  static constexpr const char *fileName = "device-token.json";

  DeviceTokenFile(const std::filesystem::path &directory, const char *name = fileName) : url_(directory / name) {}

  const std::filesystem::path &fileURL() const { return url_; }

  std::optional<std::vector<std::uint8_t>> load() override;
  void save(std::span<const std::uint8_t> data) override;
  void remove() override;

 private:
  std::filesystem::path url_;
};

}  // namespace farhand
