// "session_close": why the sender ends the session; any text, the empty one included.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct SessionClosePayload {
  static constexpr std::string_view typeName = "SessionClosePayload";

  std::string reason;

  nlohmann::json toJson() const;
  static SessionClosePayload fromJson(const nlohmann::json &json);
  bool operator==(const SessionClosePayload &) const = default;
};

}  // namespace farhand
