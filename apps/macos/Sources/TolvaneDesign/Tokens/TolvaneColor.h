// Every colour the interface draws. Views name these tokens and never spell a colour value.
//
// Soft tokens are the fills of tinted areas; onAccent is drawn on accent and onStage on stage;
// accentPressed replaces accent while a primary button is held down. canvas is the background of
// every screen, stage the dark background behind a remote screen, scrim the translucent layer behind
// the consent prompt and the floating panels over the remote picture.
#pragma once

#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

namespace TolvaneDesign {

class TolvaneColor {
 public:
  TolvaneColor() = delete;

  // A pair of 0xRRGGBB values, opaque (every pair below is one).
  static constexpr TolvaneDynamicColor dynamic(quint32 light, quint32 dark) { return {light, dark, 1.0}; }

  static constexpr TolvaneDynamicColor canvas{0xF3F5F6, 0x16191B};
  static constexpr TolvaneDynamicColor surface{0xFFFFFF, 0x212528};
  static constexpr TolvaneDynamicColor surfaceMuted{0xEAEEF0, 0x282D31};
  static constexpr TolvaneDynamicColor border{0xDBE1E4, 0x33393E};
  static constexpr TolvaneDynamicColor borderStrong{0xBFC8CD, 0x474F55};
  static constexpr TolvaneDynamicColor textPrimary{0x131719, 0xF1F4F5};
  static constexpr TolvaneDynamicColor textSecondary{0x57626A, 0xA4AEB5};
  static constexpr TolvaneDynamicColor textTertiary{0x838D95, 0x79838B};
  static constexpr TolvaneDynamicColor accent{0x0E6F7A, 0x45B4C0};
  static constexpr TolvaneDynamicColor accentPressed{0x0A555E, 0x67C7D1};
  static constexpr TolvaneDynamicColor accentSoft{0xDDEFF1, 0x123238};
  static constexpr TolvaneDynamicColor onAccent{0xFFFFFF, 0x06191C};
  static constexpr TolvaneDynamicColor positive{0x1C8A52, 0x53C78C};
  static constexpr TolvaneDynamicColor positiveSoft{0xDFF1E7, 0x13301F};
  static constexpr TolvaneDynamicColor attention{0xA76500, 0xE2A951};
  static constexpr TolvaneDynamicColor attentionSoft{0xFAECD8, 0x352612};
  static constexpr TolvaneDynamicColor critical{0xB02A22, 0xF08078};
  static constexpr TolvaneDynamicColor criticalSoft{0xFAE3E1, 0x3A1917};
  static constexpr TolvaneDynamicColor neutralSoft{0xE6EAEC, 0x2B3034};
  static constexpr TolvaneDynamicColor stage{0x0B0D0E, 0x0B0D0E};
  // Fixed colours, the same in both appearances.
  static constexpr TolvaneDynamicColor scrim{0x000000, 0x000000, 0.62};
  static constexpr TolvaneDynamicColor onStage{0xFFFFFF, 0xFFFFFF, 1.0};
  // Nothing drawn: the fill of a quiet button at rest and similar.
  static constexpr TolvaneDynamicColor clear{0x000000, 0x000000, 0.0};
};

}  // namespace TolvaneDesign
