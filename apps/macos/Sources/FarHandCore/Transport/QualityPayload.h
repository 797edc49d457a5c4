// "quality": the picture-quality mode the controller asks for, as text; read leniently through
// wireMode().
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Transport/QualityWireMode.h"

namespace farhand {

struct QualityPayload {
  static constexpr std::string_view typeName = "QualityPayload";

  std::string mode;

  static QualityPayload make(QualityWireMode wireMode) { return {std::string(rawValue(wireMode))}; }
  QualityWireMode wireMode() const { return qualityWireModeFromWire(mode); }

  nlohmann::json toJson() const;
  static QualityPayload fromJson(const nlohmann::json &json);
  bool operator==(const QualityPayload &) const = default;
};

}  // namespace farhand
