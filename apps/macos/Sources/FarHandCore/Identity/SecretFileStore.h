// Secret records as owner-only files "<record>.json" in a developer identity folder.
// Used on one thread; failures are SecureFileError.
#pragma once

#include <filesystem>

#include "FarHandCore/Identity/SecretBlobStore.h"

class SecretFileStore final : public SecretBlobStore {
 public:
  explicit SecretFileStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  const std::filesystem::path &directory() const { return directory_; }
  std::filesystem::path fileURL(SecretAccount account) const;

  // Absent file: none. Otherwise the permissions are tightened to 0600 first.
  std::optional<std::vector<std::uint8_t>> load(SecretAccount account) override;
  // Creates the folder owner-only when missing, then replaces the file atomically.
  void save(std::span<const std::uint8_t> data, SecretAccount account) override;
  void remove(SecretAccount account) override;

 private:
  std::filesystem::path directory_;
};
