// When the session stage's timers fire (the toolbar's hide countdown). The application uses
// QtSessionClock; tests pass a clock they advance by hand.
//
// Main thread. A scheduled action is never cancelled: it runs once, after the delay, unless its
// context object has been destroyed by then (then it is dropped).
#pragma once

#include <QObject>
#include <functional>

namespace FarHand {

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  virtual void after(double seconds, QObject *context, std::function<void()> action) = 0;
};

// Qt's single-shot timers on the main event loop.
class QtSessionClock final : public SessionClock {
 public:
  void after(double seconds, QObject *context, std::function<void()> action) override;
};

}  // namespace FarHand
