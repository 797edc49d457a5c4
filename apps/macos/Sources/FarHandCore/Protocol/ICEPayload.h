// "ice": one ICE candidate, relayed between the peers. A present sdpMLineIndex must lie in
// 0 ... 65,535.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ICEPayload {
  static constexpr std::string_view typeName = "ICEPayload";

  std::string sessionId;
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<std::int64_t> sdpMLineIndex;

  nlohmann::json toJson() const;
  static ICEPayload fromJson(const nlohmann::json &json);
  bool operator==(const ICEPayload &) const = default;
};

}  // namespace farhand
