/*
 * Moves a value between 0 and 1 and reports it by signals: moveTo() starts an animation from
 * wherever the value stands, jumpTo() sets the end value at once, and both paths write through
 * setValue().
 */
#include "FarHand/Session/StageMotion.h"

#include <QVariantAnimation>
#include <algorithm>

#include "FarHand/Session/SessionClock.h"

namespace FarHand {

StageMotion::StageMotion(SessionClock &clock, bool on, QObject *parent)
    : QObject(parent), clock_(clock), animation_(new QVariantAnimation(this)), on_(on), value_(on ? 1.0 : 0.0) {
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { setValue(value.toReal()); });
  connect(animation_, &QAbstractAnimation::finished, this, [this] { emit settled(on_); });
}

bool StageMotion::isMoving() const { return animation_->state() != QAbstractAnimation::Stopped; }

void StageMotion::moveTo(bool on, TolvaneDesign::TolvaneMotion::Curve curve) {
  const qreal target = on ? 1.0 : 0.0;
  if (on == on_ && (isMoving() || value_ == target)) return;
  on_ = on;
  const qreal distance = std::abs(target - value_);
  if (curve.milliseconds <= 0 || distance <= 0) {
    jumpTo(on);
    return;
  }
  // Qt emits finished only when an animation reaches its end, so stopping one half-way reports no
  // settled for the abandoned move. From 0.25 towards 1, a 200 ms curve runs for 200 * 0.75 = 150
  // ms.
  animation_->stop();
  animation_->setStartValue(value_);
  animation_->setEndValue(target);
  animation_->setEasingCurve(curve.easing);
  animation_->setDuration(std::max(1, static_cast<int>(curve.milliseconds * distance)));
  clock_.play(animation_);
}

void StageMotion::jumpTo(bool on) {
  animation_->stop();
  on_ = on;
  setValue(on ? 1.0 : 0.0);
  emit settled(on);
}

void StageMotion::setValue(qreal value) {
  value_ = value;
  emit valueChanged(value_);
}

}  // namespace FarHand
