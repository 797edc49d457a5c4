/*
 * Maps each picture quality choice to its stored text, its screen texts and its wire mode. The
 * switches have no default label, so a compiler that warns about unhandled enumerators can point
 * at each place a new mode needs.
 */
#include "FarHandCore/Settings/QualityMode.h"

namespace farhand {

std::string_view rawValue(QualityMode mode) {
  switch (mode) {
    case QualityMode::best:
      return "best";
    case QualityMode::balanced:
      return "balanced";
    case QualityMode::lowBandwidth:
      return "lowBandwidth";
  }
  // Reached only when the enum holds a value outside its three enumerators, such as one made by a
  // cast; it then reads as balanced.
  return "balanced";
}

std::optional<QualityMode> qualityModeFromRawValue(std::string_view text) {
  // Searching through rawValue() keeps reading and writing on one table: "lowBandwidth" matches on
  // the third pass, "lowbandwidth" never. A mode left out of allQualityModes could be written but
  // not read back.
  for (QualityMode mode : allQualityModes) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

std::string_view displayName(QualityMode mode) {
  switch (mode) {
    case QualityMode::best:
      return "Best Quality";
    case QualityMode::balanced:
      return "Balanced";
    case QualityMode::lowBandwidth:
      return "Low Bandwidth";
  }
  return "Balanced";
}

std::string_view detail(QualityMode mode) {
  switch (mode) {
    case QualityMode::best:
      return "The sharpest picture. Best on a fast connection.";
    case QualityMode::balanced:
      return "A clear picture that works on most connections. Recommended.";
    case QualityMode::lowBandwidth:
      return "For a slow connection. Text stays readable, movement looks softer.";
  }
  return "";
}

QualityWireMode wireMode(QualityMode mode) {
  switch (mode) {
    case QualityMode::best:
      return QualityWireMode::sharp;
    case QualityMode::balanced:
      return QualityWireMode::automatic;
    case QualityMode::lowBandwidth:
      return QualityWireMode::smooth;
  }
  return QualityWireMode::automatic;
}

}  // namespace farhand
