/*
 * Paints a checkable button as a track and a sliding knob, both driven by one transition value so
 * that colour and position stay in step. Qt's two check-state hooks pass the new state to that
 * transition, and painting reads its current value.
 */
#include "TolvaneDesign/Components/TolvaneSwitch.h"

#include <QPainter>

#include "TolvaneDesign/Components/TolvaneShape.h"
#include "TolvaneDesign/Components/TolvaneTransition.h"
#include "TolvaneDesign/Tokens/TolvaneColor.h"
#include "TolvaneDesign/Tokens/TolvaneRadius.h"

namespace TolvaneDesign {

TolvaneSwitch::TolvaneSwitch(QWidget *parent)
    : QAbstractButton(parent), slide_(new TolvaneTransition(this, TolvaneMotion::quick)) {
  setCheckable(true);
  setFixedSize(sizeHint());
}

void TolvaneSwitch::checkStateSet() {
  QAbstractButton::checkStateSet();
  slide_->setOn(isChecked());
}

// During a click Qt calls this and skips checkStateSet(), which serves setChecked() from code;
// both are needed for the knob to follow. The base call comes first because it flips the state.
void TolvaneSwitch::nextCheckState() {
  QAbstractButton::nextCheckState();
  slide_->setOn(isChecked());
}

QColor TolvaneSwitch::currentTrackColor() const {
  return TolvaneTransition::blend(TolvaneColor::borderStrong.resolve(*this), TolvaneColor::accent.resolve(*this),
                                  slide_->value());
}

void TolvaneSwitch::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRectF track(rect());
  TolvaneShape::fill(painter, track, TolvaneRadius::pill, currentTrackColor());
  const qreal knob = track.height() - 4;
  // At 32 × 18 the knob is 14 wide and x runs from 2 to 16, leaving a 2-pixel gap at either end.
  const qreal x = TolvaneTransition::blend(2.0, track.width() - knob - 2, slide_->value());
  TolvaneShape::fillCircle(painter, QRectF(x, 2, knob, knob), TolvaneColor::onStage.resolve(*this));
}

}  // namespace TolvaneDesign
