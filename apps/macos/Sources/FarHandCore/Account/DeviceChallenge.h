// The service's challenge: a nonce the device key signs before a token is granted or refreshed.
//
// Decoded from the answer of "/v1/auth/device/challenge": "nonce" (text, required), "serverTime"
// and "expiresAt" (64-bit integers, optional; held as received, nothing is decided on them).
// A member of the wrong type makes the answer unreadable; other members are ignored. Plain value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace farhand {

struct DeviceChallenge {
  // The bytes to sign, in standard base64.
  std::string nonce;
  std::optional<std::int64_t> serverTime;
  std::optional<std::int64_t> expiresAt;

  static std::optional<DeviceChallenge> fromJSON(const nlohmann::json &value);

  // The nonce decoded as standard base64 ("+" and "/", "=" padding, no line breaks); none when the
  // text is anything else (the URL-safe alphabet and missing padding included).
  std::optional<std::vector<std::uint8_t>> nonceBytes() const;

  friend bool operator==(const DeviceChallenge &, const DeviceChallenge &) = default;
};

}  // namespace farhand
