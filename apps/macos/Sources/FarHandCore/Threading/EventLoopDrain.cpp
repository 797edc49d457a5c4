#include "FarHandCore/Threading/EventLoopDrain.h"

#include <QCoreApplication>
#include <QEvent>

namespace farhand {

void EventLoopDrain::afterTeardown() {
  if (QCoreApplication::instance() == nullptr) return;
  for (int round = 0; round < rounds; ++round) {
    QCoreApplication::sendPostedEvents();
    // Outside every loop, a deferred deletion runs only when asked for by its type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace farhand
