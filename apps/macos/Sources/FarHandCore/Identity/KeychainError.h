// The failures of the keychain layer, each with its user-facing sentence.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "FarHandCore/Identity/KeychainStatus.h"

class KeychainError : public std::exception {
 public:
  enum class Kind {
    // A keychain call answered a status the operation does not accept.
    status,
    // A data-protection item without an access group.
    unsignedBuild,
    // The item is sealed: this launch refuses to fall back to a weaker keychain.
    downgradeRefused,
    // A value read back after a save was absent or different.
    readBackMismatch,
  };

  static KeychainError status(KeychainStatus status) { return KeychainError(Kind::status, status); }
  static KeychainError unsignedBuild() { return KeychainError(Kind::unsignedBuild, KeychainStatus::success); }
  static KeychainError downgradeRefused() { return KeychainError(Kind::downgradeRefused, KeychainStatus::success); }
  static KeychainError readBackMismatch() { return KeychainError(Kind::readBackMismatch, KeychainStatus::success); }

  Kind kind() const { return kind_; }
  // The status number of Kind::status (0 otherwise), as logs and the keychain itself give it.
  std::int32_t statusCode() const { return static_cast<std::int32_t>(status_); }
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const KeychainError &a, const KeychainError &b) {
    return a.kind_ == b.kind_ && a.status_ == b.status_;
  }

 private:
  KeychainError(Kind kind, KeychainStatus status);

  Kind kind_;
  KeychainStatus status_;
  std::string description_;
};
