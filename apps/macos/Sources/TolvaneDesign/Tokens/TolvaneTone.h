// The five tones of status elements, each a foreground and a background colour.
#pragma once

#include <QString>
#include <array>
#include <optional>

#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

namespace TolvaneDesign {

enum class TolvaneTone { neutral, accent, positive, attention, critical };

// Every tone, in declaration order.
inline constexpr std::array<TolvaneTone, 5> allTolvaneTones{
    TolvaneTone::neutral, TolvaneTone::accent, TolvaneTone::positive, TolvaneTone::attention, TolvaneTone::critical};

// "neutral", "accent", "positive", "attention", "critical".
QString rawValue(TolvaneTone tone);
// Exact, case-sensitive match of a raw value; anything else gives nothing.
std::optional<TolvaneTone> tolvaneToneFromRawValue(const QString &raw);

// Text, symbols and dots: textSecondary for neutral, otherwise the tone's own colour.
TolvaneDynamicColor foreground(TolvaneTone tone);
// Tinted fills: the tone's soft colour.
TolvaneDynamicColor background(TolvaneTone tone);

}  // namespace TolvaneDesign
