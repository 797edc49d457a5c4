// The user's picture-quality preference, kept by the preferences under "fh.qualityMode" as its raw
// value, and the wire mode a controller sends for it in "quality".
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "FarHandCore/Transport/QualityWireMode.h"

namespace farhand {

enum class QualityMode { best, balanced, lowBandwidth };

inline constexpr std::array<QualityMode, 3> allQualityModes{QualityMode::best, QualityMode::balanced,
                                                            QualityMode::lowBandwidth};

// "best", "balanced", "lowBandwidth".
std::string_view rawValue(QualityMode mode);
// Exact, case-sensitive match; none for any other text.
std::optional<QualityMode> qualityModeFromRawValue(std::string_view text);

// The texts the settings screen shows.
std::string_view displayName(QualityMode mode);
std::string_view detail(QualityMode mode);

// best → sharp, balanced → auto, lowBandwidth → smooth.
QualityWireMode wireMode(QualityMode mode);

}  // namespace farhand
