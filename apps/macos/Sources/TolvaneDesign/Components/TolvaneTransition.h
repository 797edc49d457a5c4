// A 0…1 blend between a view's two looks (at rest and pressed, unfocused and focused), eased with a
// TolvaneMotion curve, repainting its owner while it runs.
//
// Lives on the main thread, owned by the widget it repaints. A widget that is not visible jumps
// straight to the new look; so does one whose change is not animated.
#pragma once

#include <QColor>
#include <QObject>

#include "TolvaneDesign/Tokens/TolvaneMotion.h"

class QVariantAnimation;
class QWidget;

namespace TolvaneDesign {

class TolvaneTransition : public QObject {
  Q_OBJECT

 public:
  TolvaneTransition(QWidget *owner, TolvaneMotion::Curve curve, bool on = false);

  // The look being moved towards, and where the blend is now (0 off, 1 on).
  bool isOn() const { return on_; }
  qreal value() const { return value_; }

  // Moves towards `on` with the transition's curve (or `curve`, for a change that eases differently).
  void setOn(bool on);
  void setOn(bool on, TolvaneMotion::Curve curve);
  // Jumps to the look of `on` at once.
  void jumpTo(bool on);

  // `from` at 0, `to` at 1, each channel (alpha included) in between.
  static QColor blend(const QColor &from, const QColor &to, qreal t);
  static qreal blend(qreal from, qreal to, qreal t) { return from + (to - from) * t; }

 signals:
  // The blend moved (each animation step, and jumps).
  void valueChanged(qreal value);

 private:
  QWidget *owner_;
  TolvaneMotion::Curve curve_;
  QVariantAnimation *animation_;
  bool on_;
  qreal value_;
};

}  // namespace TolvaneDesign
