// "ping" and "pong": the ping sender's clock in milliseconds; a pong carries it back unchanged.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct PingPayload {
  static constexpr std::string_view typeName = "PingPayload";

  std::int64_t t = 0;

  nlohmann::json toJson() const;
  static PingPayload fromJson(const nlohmann::json &json);
  bool operator==(const PingPayload &) const = default;
};

}  // namespace farhand
