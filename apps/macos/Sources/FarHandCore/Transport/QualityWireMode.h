// The picture-quality mode a controller asks its host for: "auto", "sharp" or "smooth".
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace farhand {

enum class QualityWireMode { automatic, sharp, smooth };  // "auto" is a C++ keyword

inline constexpr std::array<QualityWireMode, 3> allQualityWireModes{QualityWireMode::automatic, QualityWireMode::sharp,
                                                                    QualityWireMode::smooth};

std::string_view rawValue(QualityWireMode mode);
// Exact, case-sensitive match; none for any other text.
std::optional<QualityWireMode> qualityWireModeFromRawValue(std::string_view text);
// Never fails: lower-cased, then matched exactly (no trimming); anything else is "auto".
QualityWireMode qualityWireModeFromWire(std::string_view text);

}  // namespace farhand
