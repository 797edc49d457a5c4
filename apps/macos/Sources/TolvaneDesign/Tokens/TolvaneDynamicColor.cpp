/*
 * Turns a light/dark pair into a concrete QColor; the palette and widget overloads first derive
 * the appearance, then share the first overload.
 */
#include "TolvaneDesign/Tokens/TolvaneDynamicColor.h"

#include "TolvaneDesign/Tokens/TolvaneAppearance.h"

namespace TolvaneDesign {

QColor TolvaneDynamicColor::resolve(TolvaneAppearance appearance) const {
  const quint32 value = appearance == TolvaneAppearance::dark ? dark : light;
  // Splits out red, green and blue: 0x0E6F7A becomes 14, 111, 122. Opacity is applied separately
  // below.
  QColor color(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
               static_cast<int>(value & 0xFF));
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QColor TolvaneDynamicColor::resolve(const QPalette &palette) const { return resolve(appearanceOf(palette)); }

QColor TolvaneDynamicColor::resolve(const QWidget &widget) const { return resolve(appearanceOf(widget)); }

}  // namespace TolvaneDesign
