/*
 * Translates tones to names and colour tokens through parallel switches, and names back to tones
 * by searching allTolvaneTones. A new tone needs an entry in that array and a case in each switch.
 * The colours returned are unresolved pairs, so the caller still picks the appearance.
 */
#include "TolvaneDesign/Tokens/TolvaneTone.h"

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {

QString rawValue(TolvaneTone tone) {
  switch (tone) {
    case TolvaneTone::neutral:
      return QStringLiteral("neutral");
    case TolvaneTone::accent:
      return QStringLiteral("accent");
    case TolvaneTone::positive:
      return QStringLiteral("positive");
    case TolvaneTone::attention:
      return QStringLiteral("attention");
    case TolvaneTone::critical:
      return QStringLiteral("critical");
  }
  // A value outside the enumerators gives a null string.
  return {};
}

// Compares against rawValue() itself, so the names are spelled in one place; "Accent" matches none
// of them and yields nullopt.
std::optional<TolvaneTone> tolvaneToneFromRawValue(const QString &raw) {
  for (const TolvaneTone tone : allTolvaneTones)
    if (rawValue(tone) == raw) return tone;
  return std::nullopt;
}

TolvaneDynamicColor foreground(TolvaneTone tone) {
  switch (tone) {
    case TolvaneTone::neutral:
      return TolvaneColor::textSecondary;
    case TolvaneTone::accent:
      return TolvaneColor::accent;
    case TolvaneTone::positive:
      return TolvaneColor::positive;
    case TolvaneTone::attention:
      return TolvaneColor::attention;
    case TolvaneTone::critical:
      return TolvaneColor::critical;
  }
  // An unlisted value falls back to the neutral colour, as in background().
  return TolvaneColor::textSecondary;
}

TolvaneDynamicColor background(TolvaneTone tone) {
  switch (tone) {
    case TolvaneTone::neutral:
      return TolvaneColor::neutralSoft;
    case TolvaneTone::accent:
      return TolvaneColor::accentSoft;
    case TolvaneTone::positive:
      return TolvaneColor::positiveSoft;
    case TolvaneTone::attention:
      return TolvaneColor::attentionSoft;
    case TolvaneTone::critical:
      return TolvaneColor::criticalSoft;
  }
  return TolvaneColor::neutralSoft;
}

}  // namespace TolvaneDesign
