// When the session stage's timers fire (the toolbar's hide countdown) and how its animations move
// (the toolbar fading in and out, the gesture panel sliding in). The application uses
// QtSessionClock; tests pass a clock they advance by hand, which moves the animations too.
//
// Main thread. A scheduled action is never cancelled: it runs once, after the delay, unless its
// context object has been destroyed by then (then it is dropped). An animation handed to play() is
// owned by its caller, who may stop it or play it again at any time; a stopped or destroyed one is
// forgotten.
#pragma once

#include <QObject>
#include <functional>

class QAbstractAnimation;

namespace FarHand {

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual void after(double seconds, QObject *context, std::function<void()> action) = 0;
  // Plays `animation` from its start on this clock's time; it ends (and emits finished) once its
  // duration has passed on this clock.
  virtual void play(QAbstractAnimation *animation) = 0;
};

// Qt's single-shot timers and animation timer on the main event loop.
class QtSessionClock final : public SessionClock {
 public:
  void after(double seconds, QObject *context, std::function<void()> action) override;
  void play(QAbstractAnimation *animation) override;
};

}  // namespace FarHand
