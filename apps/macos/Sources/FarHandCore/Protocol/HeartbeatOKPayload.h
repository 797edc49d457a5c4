// "heartbeat_ok": the service's clock. Never read by the client.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct HeartbeatOKPayload {
  static constexpr std::string_view typeName = "HeartbeatOKPayload";

  std::int64_t serverTime = 0;

  nlohmann::json toJson() const;
  static HeartbeatOKPayload fromJson(const nlohmann::json &json);
  bool operator==(const HeartbeatOKPayload &) const = default;
};

}  // namespace farhand
