// "ice_servers": a session's ICE servers, relay credentials included (every entry is kept).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FarHandCore/Protocol/ICEServerSpec.h"

namespace farhand {

struct ICEServersPayload {
  static constexpr std::string_view typeName = "ICEServersPayload";

  std::string sessionId;
  std::vector<ICEServerSpec> iceServers;

  nlohmann::json toJson() const;
  static ICEServersPayload fromJson(const nlohmann::json &json);
  bool operator==(const ICEServersPayload &) const = default;
};

}  // namespace farhand
