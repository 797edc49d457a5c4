/*
 * Maps quality modes to their wire words and back. rawValue() is the single table: the reverse
 * lookup compares against it for each listed mode, so a new mode must also join
 * allQualityWireModes.
 */
#include "FarHandCore/Transport/QualityWireMode.h"

#include <string>

namespace farhand {

std::string_view rawValue(QualityWireMode mode) {
  switch (mode) {
    case QualityWireMode::automatic:
      return "auto";
    case QualityWireMode::sharp:
      return "sharp";
    case QualityWireMode::smooth:
      return "smooth";
  }
  return "auto";
}

std::optional<QualityWireMode> qualityWireModeFromRawValue(std::string_view text) {
  for (QualityWireMode mode : allQualityWireModes) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

QualityWireMode qualityWireModeFromWire(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered) {
    // Only ASCII letters change, whatever the locale: "SHARP" becomes sharp, but " sharp" falls
    // back to automatic.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return qualityWireModeFromRawValue(lowered).value_or(QualityWireMode::automatic);
}

}  // namespace farhand
