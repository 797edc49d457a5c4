/*
 * Maps a button kind to its text, fill and border colours. The results are dynamic colours, which
 * TolvaneButton resolves against itself when it paints. The switches have no default, so a
 * compiler that warns about unhandled enum values points at the places a new kind needs.
 */
#include "TolvaneDesign/Components/TolvaneButtonStyle.h"

#include "TolvaneDesign/Tokens/TolvaneColor.h"

namespace TolvaneDesign {

TolvaneDynamicColor TolvaneButtonStyle::text(TolvaneButtonKind kind) {
  switch (kind) {
    case TolvaneButtonKind::primary:
      return TolvaneColor::onAccent;
    case TolvaneButtonKind::secondary:
      return TolvaneColor::textPrimary;
    case TolvaneButtonKind::quiet:
      return TolvaneColor::accent;
    case TolvaneButtonKind::destructive:
      return TolvaneColor::critical;
  }
  // Reached just for a value outside the named kinds, such as one cast from an integer.
  return TolvaneColor::textPrimary;
}

// Both states need a colour, since the button blends from one to the other while the press eases.
TolvaneDynamicColor TolvaneButtonStyle::fill(TolvaneButtonKind kind, bool pressed) {
  switch (kind) {
    case TolvaneButtonKind::primary:
      return pressed ? TolvaneColor::accentPressed : TolvaneColor::accent;
    case TolvaneButtonKind::secondary:
      return pressed ? TolvaneColor::neutralSoft : TolvaneColor::surfaceMuted;
    case TolvaneButtonKind::quiet:
      return pressed ? TolvaneColor::accentSoft : TolvaneColor::clear;
    case TolvaneButtonKind::destructive:
      return pressed ? TolvaneColor::criticalSoft : TolvaneColor::clear;
  }
  return TolvaneColor::clear;
}

// Kinds without an outline still return a colour, because the button strokes its border whatever
// the kind.
TolvaneDynamicColor TolvaneButtonStyle::border(TolvaneButtonKind kind) {
  switch (kind) {
    case TolvaneButtonKind::secondary:
      return TolvaneColor::border;
    case TolvaneButtonKind::destructive:
      return TolvaneColor::critical.withOpacity(0.5);
    case TolvaneButtonKind::primary:
    case TolvaneButtonKind::quiet:
      return TolvaneColor::clear;
  }
  return TolvaneColor::clear;
}

}  // namespace TolvaneDesign
