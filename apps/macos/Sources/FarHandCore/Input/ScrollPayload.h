// "scroll": scroll amounts in pixels of the host's screen (each in -100,000 ... 100,000 when
// decoded) and the phase name; an unknown phase reads as `changed`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Input/ScrollPhase.h"

namespace farhand {

struct ScrollPayload {
  static constexpr std::string_view typeName = "ScrollPayload";
  // The pixels one wheel click stands for: the controller's view turns clicks into pixels by it
  // and the host's input device turns pixels back into clicks by it.
  static constexpr double pixelsPerWheelClick = 40.0;

  double dx = 0;
  double dy = 0;
  std::string phase;

  static ScrollPayload make(double dx, double dy, ScrollPhase phase) { return {dx, dy, std::string(wireName(phase))}; }
  ScrollPhase scrollPhase() const { return scrollPhaseFromWire(phase); }

  nlohmann::json toJson() const;
  static ScrollPayload fromJson(const nlohmann::json &json);
  bool operator==(const ScrollPayload &) const = default;
};

}  // namespace farhand
