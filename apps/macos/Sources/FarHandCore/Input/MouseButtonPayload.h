// "mouse_down", "mouse_up" and "mouse_drag": a button and the pointer in normalised picture
// coordinates (0 ... 1 across the host's main display). x and y must lie in -4 ... 4 when decoded.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Input/MouseButton.h"

namespace farhand {

struct MouseButtonPayload {
  static constexpr std::string_view typeName = "MouseButtonPayload";

  std::int64_t button = 0;
  double x = 0;
  double y = 0;

  static MouseButtonPayload make(MouseButton button, double x, double y) { return {wireNumber(button), x, y}; }
  // The button, or none for a number outside 0 ... 2.
  std::optional<MouseButton> mouseButton() const { return mouseButtonFromWire(button); }

  nlohmann::json toJson() const;
  static MouseButtonPayload fromJson(const nlohmann::json &json);
  bool operator==(const MouseButtonPayload &) const = default;
};

}  // namespace farhand
