// "presence": whether a watched device is online, and since when (milliseconds since 1970; values
// below 1 mean unknown).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct PresencePayload {
  static constexpr std::string_view typeName = "PresencePayload";

  std::string deviceId;
  bool online = false;
  std::int64_t since = 0;

  nlohmann::json toJson() const;
  static PresencePayload fromJson(const nlohmann::json &json);
  bool operator==(const PresencePayload &) const = default;
};

}  // namespace farhand
