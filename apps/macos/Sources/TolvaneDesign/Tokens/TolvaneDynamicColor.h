// A colour with one value for the light and one for the dark appearance, resolved when drawn.
//
// Values are 0xRRGGBB, fully opaque unless an opacity below 1 is given. A token is a constant; it
// never has to be re-created when the appearance changes, because views resolve it against their
// palette each time they draw.
#pragma once

#include <QColor>
#include <QtGlobal>

class QPalette;
class QWidget;

namespace TolvaneDesign {

enum class TolvaneAppearance;

struct TolvaneDynamicColor {
  quint32 light = 0;
  quint32 dark = 0;
  qreal opacity = 1.0;

  // The same pair with its opacity multiplied by `factor` (a border "at opacity 0.35").
  constexpr TolvaneDynamicColor withOpacity(qreal factor) const { return {light, dark, opacity * factor}; }

  // The dark value for the dark appearance, the light value for every other.
  QColor resolve(TolvaneAppearance appearance) const;
  QColor resolve(const QPalette &palette) const;
  QColor resolve(const QWidget &widget) const;

  friend constexpr bool operator==(const TolvaneDynamicColor &, const TolvaneDynamicColor &) = default;
};

}  // namespace TolvaneDesign
