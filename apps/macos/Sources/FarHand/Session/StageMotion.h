// A 0…1 progress between a floating control's two looks on the session stage (the toolbar faded out
// and moved up at 0, shown at 1; the gesture panel out past the trailing edge at 0, in place at 1),
// eased with a TolvaneMotion curve and played on the stage's SessionClock, so tests move it by hand.
//
// Main thread, owned by the widget it moves. moveTo() heads for a look and takes only the part of
// the curve's time that is left to cover (a reversal half-way takes half the time); jumpTo() and a
// curve without duration get there at once. valueChanged follows every step; settled is emitted
// once the progress rests at the look last asked for.
#pragma once

#include <QObject>

#include "TolvaneDesign/Tokens/TolvaneMotion.h"

class QVariantAnimation;

namespace FarHand {

class SessionClock;

class StageMotion : public QObject {
  Q_OBJECT

 public:
  StageMotion(SessionClock &clock, bool on, QObject *parent);

  bool isOn() const { return on_; }
  qreal value() const { return value_; }
  bool isMoving() const;

  void moveTo(bool on, TolvaneDesign::TolvaneMotion::Curve curve);
  void jumpTo(bool on);

 signals:
  void valueChanged(qreal value);
  void settled(bool on);

 private:
  void setValue(qreal value);

  SessionClock &clock_;
  QVariantAnimation *animation_;
  bool on_;
  qreal value_;
};

}  // namespace FarHand
