// The failures of the keychain layer, each with its user-facing sentence.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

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

  static KeychainError status(std::int32_t code) { return KeychainError(Kind::status, code); }
  static KeychainError unsignedBuild() { return KeychainError(Kind::unsignedBuild, 0); }
  static KeychainError downgradeRefused() { return KeychainError(Kind::downgradeRefused, 0); }
  static KeychainError readBackMismatch() { return KeychainError(Kind::readBackMismatch, 0); }

  Kind kind() const { return kind_; }
  // The status of Kind::status (0 otherwise).
  std::int32_t statusCode() const { return statusCode_; }
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const KeychainError &a, const KeychainError &b) {
    return a.kind_ == b.kind_ && a.statusCode_ == b.statusCode_;
  }

 private:
  KeychainError(Kind kind, std::int32_t statusCode);

  Kind kind_;
  std::int32_t statusCode_;
  std::string description_;
};
