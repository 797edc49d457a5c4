/*
 * Sends each new opacity to the view's effect and to its shadow caster, if it has one, and skips
 * values equal to the current one.
 */
#include "TolvaneDesign/Components/TolvaneFade.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>
#include <algorithm>

#include "TolvaneDesign/Components/TolvaneShadowCaster.h"

namespace TolvaneDesign {

TolvaneFade::TolvaneFade(QWidget &view, qreal opacity)
    : QObject(&view), view_(view), effect_(new QGraphicsOpacityEffect(&view)) {
  effect_->setEnabled(false);
  view.setGraphicsEffect(effect_);
  // opacity_ still holds -1 here, outside the clamped range, so this first call is not skipped as
  // unchanged.
  setOpacity(opacity);
}

void TolvaneFade::setOpacity(qreal opacity) {
  opacity = std::clamp<qreal>(opacity, 0, 1);
  if (opacity == opacity_) return;
  opacity_ = opacity;
  effect_->setOpacity(opacity);
  effect_->setEnabled(opacity < 1);
  if (auto *caster = TolvaneShadowCaster::of(view_)) caster->setFade(opacity);
}

bool TolvaneFade::isDrawingThroughEffect() const { return effect_->isEnabled(); }

}  // namespace TolvaneDesign
