// The names of the secret records, each one keychain item (or one owner-only file).
//
// Declaration order is the order of allCases and of every sweep over the records.
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string_view>

class SecretAccount {
 public:
  enum Value {
    accessCode,           // "access-code": this Mac's access code
    peerCodes,            // "peer-codes": remembered access codes of other Macs
    trustedControllers,   // "trusted-controllers": controllers allowed to connect
    guessCounters,        // "guess-counters": failed guesses, declines and prompts
    deviceIDCertificate,  // "device-id-cert": the service's Device ID certificates
    hostKeyPins,          // "host-key-pins": host keys pinned by this controller
    pendingHostKeys,      // "pending-host-keys": accepted replacements awaiting proof
    hostSettings,         // "host-settings": host preferences kept out of user preferences
  };

  static constexpr std::array<Value, 8> allCases = {accessCode,          peerCodes,   trustedControllers, guessCounters,
                                                    deviceIDCertificate, hostKeyPins, pendingHostKeys,    hostSettings};
  // The records an identity reset keeps.
  static constexpr std::array<Value, 1> survivesIdentityReset = {hostSettings};

  constexpr SecretAccount(Value value) : value_(value) {}
  constexpr Value value() const { return value_; }
  constexpr std::string_view rawValue() const {
    switch (value_) {
      case accessCode:
        return "access-code";
      case peerCodes:
        return "peer-codes";
      case trustedControllers:
        return "trusted-controllers";
      case guessCounters:
        return "guess-counters";
      case deviceIDCertificate:
        return "device-id-cert";
      case hostKeyPins:
        return "host-key-pins";
      case pendingHostKeys:
        return "pending-host-keys";
      case hostSettings:
        return "host-settings";
    }
    return {};
  }
  // Exactly one of the eight record names; none for any other text.
  static std::optional<SecretAccount> fromRawValue(std::string_view text) {
    for (const Value value : allCases) {
      if (SecretAccount(value).rawValue() == text) return SecretAccount(value);
    }
    return std::nullopt;
  }
  constexpr bool survivesReset() const { return value_ == hostSettings; }

  friend constexpr bool operator==(SecretAccount, SecretAccount) = default;
  friend constexpr auto operator<=>(SecretAccount, SecretAccount) = default;

 private:
  Value value_;
};
