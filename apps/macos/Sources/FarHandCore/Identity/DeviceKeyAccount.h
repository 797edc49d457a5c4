// The keychain accounts that hold device-key material.
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string_view>

class DeviceKeyAccount {
 public:
  enum Value {
    // "device-key": a Secure Enclave key's opaque key data.
    secureEnclave,
    // "device-key-software": the 32-byte raw private scalar of a software key.
    software,
  };

  static constexpr std::array<Value, 2> allCases = {secureEnclave, software};

  constexpr DeviceKeyAccount(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }
  constexpr std::string_view rawValue() const { return value_ == secureEnclave ? "device-key" : "device-key-software"; }
  static std::optional<DeviceKeyAccount> fromRawValue(std::string_view text) {
    for (const Value value : allCases) {
      if (DeviceKeyAccount(value).rawValue() == text) return DeviceKeyAccount(value);
    }
    return std::nullopt;
  }

  friend constexpr bool operator==(DeviceKeyAccount, DeviceKeyAccount) = default;
  friend constexpr auto operator<=>(DeviceKeyAccount, DeviceKeyAccount) = default;

 private:
  Value value_;
};
