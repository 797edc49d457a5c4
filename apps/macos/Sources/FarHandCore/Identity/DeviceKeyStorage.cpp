/*
 * Gives the texts for each place a key can live: a label, a sentence and the value kept in the
 * identity file. A path is handed out for file storage only.
 */
#include "FarHandCore/Identity/DeviceKeyStorage.h"

#include <cstdlib>

std::string DeviceKeyStorage::label() const {
  switch (kind_) {
    case Kind::file:
      return "file (dev)";
    case Kind::secureEnclave:
      return "Secure Enclave";
    case Kind::keychain:
      return "Login keyring";
  }
  // Reached only if kind_ holds no named enumerator; a new Kind needs its own case in all three
  // switches.
  return {};
}

std::string DeviceKeyStorage::description() const {
  switch (kind_) {
    case Kind::file:
      return "Software key in an owner-only file (0600)";
    case Kind::secureEnclave:
      return "Hardware key in the Secure Enclave; the private half never leaves the chip";
    case Kind::keychain:
      return "Software key in the login keyring, this device only";
  }
  return {};
}

std::string DeviceKeyStorage::recordValue() const {
  switch (kind_) {
    case Kind::file:
      return "file";
    case Kind::secureEnclave:
      return "secureEnclave";
    case Kind::keychain:
      return "keychain";
  }
  return {};
}

std::optional<std::filesystem::path> DeviceKeyStorage::path() const {
  if (kind_ != Kind::file) return std::nullopt;
  return path_;
}

std::optional<std::string> DeviceKeyStorage::displayPath() const {
  if (kind_ != Kind::file) return std::nullopt;
  const std::string text = path_.string();
  const char *home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return text;
  std::string prefix = home;
  // A HOME of "/home/u/" becomes "/home/u". The size check keeps "/" from shrinking to nothing.
  while (prefix.size() > 1 && prefix.back() == '/')
    prefix.pop_back();
  if (text == prefix) return "~";
  // The added slash keeps "/home/user2" from matching "/home/u"; "/home/u/id.json" becomes
  // "~/id.json".
  if (text.starts_with(prefix + "/")) return "~" + text.substr(prefix.size());
  return text;
}
