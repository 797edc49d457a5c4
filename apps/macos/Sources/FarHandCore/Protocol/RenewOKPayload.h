// "renew_ok": the new token and possibly a fresh ICE list for the session. The list keeps every
// entry with its credentials; absent and empty differ.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FarHandCore/Protocol/ICEServerSpec.h"

namespace farhand {

struct RenewOKPayload {
  static constexpr std::string_view typeName = "RenewOKPayload";

  std::string sessionId;
  std::string sessionToken;
  std::int64_t expiresAt = 0;
  std::int64_t ttlSec = 0;
  std::optional<std::vector<ICEServerSpec>> iceServers;

  // "renew_ok(<id>, token: <redacted>)"
  std::string description() const;

  nlohmann::json toJson() const;
  static RenewOKPayload fromJson(const nlohmann::json &json);
  bool operator==(const RenewOKPayload &) const = default;
};

}  // namespace farhand
