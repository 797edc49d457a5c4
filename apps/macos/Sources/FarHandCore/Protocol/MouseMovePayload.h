// "mouse_move" on "hi": the pointer in normalised picture coordinates (each in -4 ... 4) and the
// sender's move counter, which the receiver uses to drop late or repeated moves.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct MouseMovePayload {
  static constexpr std::string_view typeName = "MouseMovePayload";

  double x = 0;
  double y = 0;
  std::int64_t seq = 0;

  nlohmann::json toJson() const;
  static MouseMovePayload fromJson(const nlohmann::json &json);
  bool operator==(const MouseMovePayload &) const = default;
};

}  // namespace farhand
