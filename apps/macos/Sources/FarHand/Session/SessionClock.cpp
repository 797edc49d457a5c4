/*
 * Runs the stage's delayed actions and animations on Qt's event loop, with delays rounded to whole
 * milliseconds and negative ones treated as zero.
 */
#include "SessionClock.h"

#include <QAbstractAnimation>
#include <QTimer>
#include <cmath>

namespace FarHand {

void QtSessionClock::after(double seconds, QObject *context, std::function<void()> action) {
  const auto milliseconds = static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0));
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(action));
}

void QtSessionClock::play(QAbstractAnimation *animation) {
  // start() does nothing on a running animation, so stopping first makes it restart.
  animation->stop();
  animation->start();
}

}  // namespace FarHand
