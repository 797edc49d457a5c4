#include "FarHandCore/Transport/MainThreadRelay.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace farhand::platform {

std::shared_ptr<MainThreadRelay> MainThreadRelay::create(QObject *context) {
  return std::shared_ptr<MainThreadRelay>(new MainThreadRelay(context));
}

void MainThreadRelay::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!open_ || !context_) return;
  QMetaObject::invokeMethod(
      context_,
      [self = shared_from_this(), task = std::move(task)] {
        if (self->isOpen()) task();
      },
      Qt::QueuedConnection);
}

void MainThreadRelay::postToApplication(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void MainThreadRelay::shutdown() {
  std::lock_guard lock(mutex_);
  open_ = false;
  context_ = nullptr;
}

bool MainThreadRelay::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace farhand::platform
