// The device token the service grants (answer of "/v1/auth/device/token" and ".../refresh").
//
// Required: "deviceToken", "expiresAt" (milliseconds since 1970), "deviceId", "accountId";
// optional: "ttlSec" (carried, never used: the expiry is always expiresAt) and "accountEmail".
// A member of the wrong type makes the answer unreadable; other members are ignored.
// deviceToken is a bearer secret: nothing prints or logs it. Plain value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace farhand {

struct DeviceTokenGrant {
  std::string deviceToken;
  std::int64_t expiresAt = 0;
  std::optional<std::int64_t> ttlSec;
  std::string deviceId;
  std::string accountId;
  std::optional<std::string> accountEmail;

  static std::optional<DeviceTokenGrant> fromJSON(const nlohmann::json &value);

  friend bool operator==(const DeviceTokenGrant &, const DeviceTokenGrant &) = default;
};

}  // namespace farhand
