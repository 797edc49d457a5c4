// A sign-out that could not reach the service and is still to be sent: the Device ID to unlink
// and the device token to authenticate the request with. Stored as {"deviceId", "token"}, both
// required. The token is a secret: no printed form. Plain value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace farhand {

struct PendingUnlink {
  std::string deviceId;
  std::string token;

  nlohmann::json toJSON() const { return {{"deviceId", deviceId}, {"token", token}}; }
  static std::optional<PendingUnlink> fromJSON(const nlohmann::json &value);

  friend bool operator==(const PendingUnlink &, const PendingUnlink &) = default;
};

}  // namespace farhand
