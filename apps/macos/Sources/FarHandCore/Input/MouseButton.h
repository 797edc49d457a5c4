// A mouse button as its wire number: left 0, right 1, middle 2.
#pragma once

#include <cstdint>
#include <optional>

namespace farhand {

enum class MouseButton : std::int64_t { left = 0, right = 1, middle = 2 };

// The button of a payload number; none outside 0 ... 2.
constexpr std::optional<MouseButton> mouseButtonFromWire(std::int64_t wire) {
  if (wire < 0 || wire > 2) return std::nullopt;
  return static_cast<MouseButton>(wire);
}

constexpr std::int64_t wireNumber(MouseButton button) { return static_cast<std::int64_t>(button); }

}  // namespace farhand
