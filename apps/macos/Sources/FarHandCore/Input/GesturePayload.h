// "gesture": the wire name of a system gesture; an unknown name gives no gesture.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Input/GestureName.h"

namespace farhand {

struct GesturePayload {
  static constexpr std::string_view typeName = "GesturePayload";

  std::string name;

  static GesturePayload make(GestureName gesture) { return {std::string(wireName(gesture))}; }
  std::optional<GestureName> gesture() const { return gestureFromWire(name); }

  nlohmann::json toJson() const;
  static GesturePayload fromJson(const nlohmann::json &json);
  bool operator==(const GesturePayload &) const = default;
};

}  // namespace farhand
