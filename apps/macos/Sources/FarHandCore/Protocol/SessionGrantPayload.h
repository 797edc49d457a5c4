// "connect_ok" (to the controller) and "session_start" (to the host): the session the service
// opened. iceServers: missing or null stays absent; a present list keeps only servers without
// credentials (all dropped gives a present, empty list).
//
// The session token never appears in description().
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FarHandCore/Protocol/ICEServerSpec.h"

namespace farhand {

struct SessionGrantPayload {
  static constexpr std::string_view typeName = "SessionGrantPayload";

  std::string sessionId;
  std::string sessionToken;
  std::int64_t expiresAt = 0;
  std::int64_t ttlSec = 0;
  std::string hostDeviceId;
  std::string controllerDeviceId;
  std::optional<std::string> hostPubkey;
  std::optional<std::string> controllerPubkey;
  std::optional<std::vector<ICEServerSpec>> iceServers;

  // "session(<id>, host: <id>, controller: <id>, token: <redacted>)"
  std::string description() const;

  nlohmann::json toJson() const;
  static SessionGrantPayload fromJson(const nlohmann::json &json);
  bool operator==(const SessionGrantPayload &) const = default;
};

}  // namespace farhand
