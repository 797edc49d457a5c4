// The stored device token that links this machine to an account.
//
// Read and written as one JSON object: "token", "deviceId", "accountId", "expiresAt" (required
// when reading) and "accountEmail" (left out when absent). The expiry is always expiresAt, in
// milliseconds since 1970; a grant's lifetime in seconds is dropped. `token` is a bearer secret:
// the value has no printed form and nothing logs it. Plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "FarHandCore/Account/DeviceTokenGrant.h"

namespace farhand {

struct DeviceToken {
  using Clock = std::chrono::system_clock;
  // Less than this much time left until the expiry: refresh.
  static constexpr std::chrono::seconds refreshMargin{604'800};

  std::string token;
  std::string deviceId;
  std::string accountId;
  std::optional<std::string> accountEmail;
  std::int64_t expiresAt = 0;

  static DeviceToken fromGrant(const DeviceTokenGrant &grant);

  // expiresAt as an instant, milliseconds kept.
  Clock::time_point expiry() const;
  // True when less than seven days remain until the expiry (an expired token included).
  bool needsRefresh(Clock::time_point now = Clock::now()) const;

  nlohmann::json toJSON() const;
  // None when the value is not a token object.
  static std::optional<DeviceToken> fromJSON(const nlohmann::json &value);

  friend bool operator==(const DeviceToken &, const DeviceToken &) = default;
};

}  // namespace farhand
