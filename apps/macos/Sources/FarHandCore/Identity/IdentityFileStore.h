// Finds, reads, validates, writes and removes "identity.json".
//
// Loading never changes the file beyond tightening its permissions: a damaged, newer or
// inconsistent file fails with IdentityFileError and stays as it is. Saves are whole, atomic and
// owner-only. The folder also decides where the other secrets live: the system default folder
// uses the keychain, any other is a developer identity folder. Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FarHandCore/Identity/IdentityFileError.h"
#include "FarHandCore/Identity/IdentityRecord.h"

class IdentityFileStore {
 public:
  static constexpr const char *fileName = "identity.json";

  struct Loaded {
    IdentityRecord record;
    std::optional<std::string> permissionWarning;
  };

  explicit IdentityFileStore(std::filesystem::path directory, std::function<void()> beforeRename = {})
      : directory_(std::move(directory)), beforeRename_(std::move(beforeRename)) {}

  // The application-support folder ($XDG_DATA_HOME, by default ~/.local/share) with "FarHand".
  static std::filesystem::path systemDefaultDirectory();
  static std::filesystem::path defaultDirectory() { return systemDefaultDirectory(); }

  const std::filesystem::path &directory() const { return directory_; }
  std::filesystem::path fileURL() const { return directory_ / fileName; }
  bool isDefaultLocation() const;

  // None when there is no file; otherwise the validated record. Throws IdentityFileError.
  std::optional<Loaded> load() const;
  // Replaces the file with the record (pretty-printed, sorted keys). Throws IdentityFileError::io.
  void save(const IdentityRecord &record) const;
  // Removes the file; true when one was removed. Throws IdentityFileError::io.
  bool reset() const;

  // The record as written to disk.
  static std::string encode(const IdentityRecord &record);

 private:
  std::filesystem::path directory_;
  std::function<void()> beforeRename_;
};
