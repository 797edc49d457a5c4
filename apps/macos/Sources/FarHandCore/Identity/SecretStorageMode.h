// Which keychain a launch keeps its secrets in: the data-protection keychain or the login
// keychain (on Linux the user's default Secret Service collection).
//
// A small value type: SecretStorageMode::login, mode.rawValue(), mode.other(). Pure; any thread.
#pragma once

#include <compare>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

class SecretStorageMode {
 public:
  enum Value { dataProtection, login };

  // The property-list key a build uses to declare its mode.
  static constexpr const char *infoPlistKey = "TOLVANESecretStorageMode";

  constexpr SecretStorageMode(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }

  // "dataProtection" or "login".
  std::string_view rawValue() const;
  // Exactly "dataProtection" or "login" (case-sensitive); none for any other text.
  static std::optional<SecretStorageMode> fromRawValue(std::string_view text);

  constexpr bool usesDataProtectionKeychain() const { return value_ == dataProtection; }
  // The line the key-protection summary shows for this mode; none for data protection.
  std::optional<std::string> detailNote() const;
  constexpr SecretStorageMode other() const { return value_ == dataProtection ? login : dataProtection; }

  // The mode a property list declares under infoPlistKey: a text that, trimmed of white space and
  // line breaks, is a raw value. None when absent, not text or anything else.
  static std::optional<SecretStorageMode> declared(const nlohmann::json &propertyList);
  // dataProtection when an access group exists and the data-protection keychain is usable.
  static SecretStorageMode decide(const std::optional<std::string> &accessGroup, bool dataProtectionUsable);
  // True exactly when dataProtection was declared and something else was decided.
  static bool refusesDowngrade(std::optional<SecretStorageMode> declared, SecretStorageMode decided);

  friend constexpr bool operator==(SecretStorageMode, SecretStorageMode) = default;
  friend constexpr auto operator<=>(SecretStorageMode, SecretStorageMode) = default;

 private:
  Value value_;
};
