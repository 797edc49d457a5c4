// "bye": ends a session. Any reason text is accepted and carried unchanged.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct ByePayload {
  static constexpr std::string_view typeName = "ByePayload";

  std::string sessionId;
  std::string reason;
  std::optional<bool> relayUsed;
  std::optional<std::int64_t> bytesRelayed;

  nlohmann::json toJson() const;
  static ByePayload fromJson(const nlohmann::json &json);
  bool operator==(const ByePayload &) const = default;
};

}  // namespace farhand
