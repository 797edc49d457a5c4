// "click": a button, the pointer in normalised picture coordinates (each in -4 ... 4 when decoded)
// and the click count.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Input/MouseButton.h"

namespace farhand {

struct ClickPayload {
  static constexpr std::string_view typeName = "ClickPayload";

  std::int64_t button = 0;
  double x = 0;
  double y = 0;
  std::int64_t count = 0;

  static ClickPayload make(MouseButton button, double x, double y, std::int64_t count) {
    return {wireNumber(button), x, y, count};
  }
  std::optional<MouseButton> mouseButton() const { return mouseButtonFromWire(button); }
  // count limited to 1 ... 3.
  std::int64_t clampedCount() const { return count < 2 ? 1 : (count > 3 ? 3 : count); }

  nlohmann::json toJson() const;
  static ClickPayload fromJson(const nlohmann::json &json);
  bool operator==(const ClickPayload &) const = default;
};

}  // namespace farhand
