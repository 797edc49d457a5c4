// Where this machine's device key lives: a developer identity file, the Secure Enclave or the
// keychain. recordValue() is what the identity file stores. Plain value.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

class DeviceKeyStorage {
 public:
  enum class Kind { file, secureEnclave, keychain };

  static DeviceKeyStorage file(std::filesystem::path identityFile) {
    return DeviceKeyStorage(Kind::file, std::move(identityFile));
  }
  static DeviceKeyStorage secureEnclave() { return DeviceKeyStorage(Kind::secureEnclave, {}); }
  static DeviceKeyStorage keychain() { return DeviceKeyStorage(Kind::keychain, {}); }

  Kind kind() const { return kind_; }
  // "file (dev)", "Secure Enclave" or "Login keyring".
  std::string label() const;
  // The sentence the key-protection summary shows.
  std::string description() const;
  // "file", "secureEnclave" or "keychain".
  std::string recordValue() const;
  // The identity file's path (file storage only).
  std::optional<std::filesystem::path> path() const;
  // The path with the home folder shown as "~" (file storage only).
  std::optional<std::string> displayPath() const;

  friend bool operator==(const DeviceKeyStorage &, const DeviceKeyStorage &) = default;

 private:
  DeviceKeyStorage(Kind kind, std::filesystem::path path) : kind_(kind), path_(std::move(path)) {}

  Kind kind_;
  std::filesystem::path path_;
};
