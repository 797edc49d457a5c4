#include "SessionClock.h"

#include <QTimer>
#include <cmath>

namespace FarHand {

void QtSessionClock::after(double seconds, QObject *context, std::function<void()> action) {
  const auto milliseconds = static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0));
  QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(action));
}

}  // namespace FarHand
