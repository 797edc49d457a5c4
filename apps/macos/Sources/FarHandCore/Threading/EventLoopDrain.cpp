#include "FarHandCore/Threading/EventLoopDrain.h"

#include <QCoreApplication>
#include <QEvent>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

void EventLoopDrain::afterTeardown() {
  if (QCoreApplication::instance() == nullptr) return;
  MainThreadCheck::require();
  for (int round = 0; round < rounds; ++round) {
    QCoreApplication::sendPostedEvents();
    // Outside every loop, a deferred deletion runs only when asked for by its type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace farhand
