// "key_down" and "key_up": the virtual key code, the modifier bits held with it and, optionally,
// the characters the key produced on the controller (the host does not use them).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Input/KeyModifiers.h"

namespace farhand {

struct KeyPayload {
  static constexpr std::string_view typeName = "KeyPayload";

  std::int64_t keycode = 0;
  std::int64_t mods = 0;
  std::optional<std::string> chars;

  static KeyPayload make(std::int64_t keycode, KeyModifiers mods, std::optional<std::string> chars = std::nullopt) {
    return {keycode, mods.rawValue, std::move(chars)};
  }
  // The key code, or none outside 0 ... 65535.
  std::optional<std::uint16_t> virtualKey() const {
    if (keycode < 0 || keycode > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(keycode);
  }
  KeyModifiers modifiers() const { return KeyModifiers::fromWire(mods); }

  nlohmann::json toJson() const;
  static KeyPayload fromJson(const nlohmann::json &json);
  bool operator==(const KeyPayload &) const = default;
};

}  // namespace farhand
