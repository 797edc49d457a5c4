// "hello_ok": the connection is authenticated.
//
// iceServers is always a list after decoding (missing or null reads as empty) and holds only servers
// without credentials. No field is range-checked here: heartbeatInterval() applies the heartbeat
// rule where the value is used.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FarHandCore/Protocol/ICEServerSpec.h"

namespace farhand {

struct HelloOKPayload {
  static constexpr std::string_view typeName = "HelloOKPayload";

  std::string deviceId;
  std::int64_t serverTime = 0;
  std::vector<ICEServerSpec> iceServers;
  std::int64_t heartbeatSec = 0;
  std::int64_t offlineAfterSec = 0;
  std::int64_t sessionTokenTtlSec = 0;
  std::optional<std::string> activeSessionId;
  std::optional<std::string> idCert;

  // heartbeatSec in seconds when it lies in 1 ... 300, else 15.
  double heartbeatInterval() const;

  nlohmann::json toJson() const;
  static HelloOKPayload fromJson(const nlohmann::json &json);
  bool operator==(const HelloOKPayload &) const = default;
};

}  // namespace farhand
