/*
 * Drives a value between 0 and 1 with one reusable animation. on_ is the target and changes at
 * once, while value_ follows step by step; each step stores value_, then schedules a repaint and
 * emits, so both see the new value.
 */
#include "TolvaneDesign/Components/TolvaneTransition.h"

#include <QVariantAnimation>
#include <QWidget>

namespace TolvaneDesign {

TolvaneTransition::TolvaneTransition(QWidget *owner, TolvaneMotion::Curve curve, bool on)
    : QObject(owner),
      owner_(owner),
      curve_(curve),
      animation_(new QVariantAnimation(this)),
      on_(on),
      value_(on ? 1.0 : 0.0) {
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    value_ = value.toReal();
    owner_->update();
    emit valueChanged(value_);
  });
}

void TolvaneTransition::setOn(bool on) { setOn(on, curve_); }

void TolvaneTransition::setOn(bool on, TolvaneMotion::Curve curve) {
  // Compares with the target, not value_: repeating the target mid-run leaves the running
  // animation and its curve alone.
  if (on == on_) return;
  on_ = on;
  if (!owner_->isVisible() || curve.milliseconds <= 0) {
    jumpTo(on);
    return;
  }
  // Restarting from value_ lets a reversal continue from the look now shown instead of snapping to
  // an end.
  animation_->stop();
  animation_->setStartValue(value_);
  animation_->setEndValue(on ? 1.0 : 0.0);
  animation_->setEasingCurve(curve.easing);
  // A reversal half-way takes only the part of the time that is left to cover.
  const qreal distance = on ? 1.0 - value_ : value_;
  // Turning off at value_ 0.25 with a 200 ms curve takes 50 ms; the floor of 1 avoids a zero
  // duration.
  animation_->setDuration(std::max(1, static_cast<int>(curve.milliseconds * distance)));
  animation_->start();
}

// Emits even when the value is unchanged, as there is no early return here.
void TolvaneTransition::jumpTo(bool on) {
  animation_->stop();
  on_ = on;
  value_ = on ? 1.0 : 0.0;
  owner_->update();
  emit valueChanged(value_);
}

QColor TolvaneTransition::blend(const QColor &from, const QColor &to, qreal t) {
  if (t <= 0) return from;
  if (t >= 1) return to;
  // A clear end takes the other end's hue, so fading a fill in from nothing never passes through grey.
  const QColor start = from.alpha() == 0 ? QColor(to.red(), to.green(), to.blue(), 0) : from;
  const QColor end = to.alpha() == 0 ? QColor(from.red(), from.green(), from.blue(), 0) : to;
  const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
  QColor result;
  result.setRgbF(mix(start.redF(), end.redF()), mix(start.greenF(), end.greenF()), mix(start.blueF(), end.blueF()),
                 mix(start.alphaF(), end.alphaF()));
  return result;
}

}  // namespace TolvaneDesign
