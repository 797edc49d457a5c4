#include "TolvaneDesign/Tokens/TolvaneElevation.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

namespace TolvaneDesign {

TolvaneShadow shadowOf(TolvaneElevation level) {
  switch (level) {
    case TolvaneElevation::none:
      return {};
    case TolvaneElevation::low:
      return {0.10, 6, 0, 2};
    case TolvaneElevation::high:
      return {0.24, 24, 0, 10};
  }
  return {};
}

void tolvaneShadow(QWidget &widget, const TolvaneShadow &shadow) {
  if (shadow.opacity <= 0) {
    widget.setGraphicsEffect(nullptr);
    return;
  }
  auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(widget.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsDropShadowEffect(&widget);
    widget.setGraphicsEffect(effect);
  }
  QColor color(0, 0, 0);
  color.setAlphaF(static_cast<float>(shadow.opacity));
  effect->setColor(color);
  effect->setBlurRadius(shadow.blurRadius);
  effect->setOffset(shadow.xOffset, shadow.yOffset);
}

void tolvaneElevation(QWidget &widget, TolvaneElevation level) { tolvaneShadow(widget, shadowOf(level)); }

}  // namespace TolvaneDesign
