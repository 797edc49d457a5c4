/*
 * post() queues a wrapped task to the context's event loop, and the wrapper tests open_ again when
 * it runs, so a shutdown() in between drops the task. The mutex guards open_ and context_, which
 * posting threads read while the main thread may be clearing them.
 */
#include "FarHandCore/Threading/MainThreadRelay.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand::platform {

std::shared_ptr<MainThreadRelay> MainThreadRelay::create(QObject *context) {
  MainThreadCheck::require();
  return std::shared_ptr<MainThreadRelay>(new MainThreadRelay(context, false));
}

MainThreadRelay &MainThreadRelay::application() {
  static const std::shared_ptr<MainThreadRelay> relay(new MainThreadRelay(nullptr, true));
  return *relay;
}

void MainThreadRelay::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  QObject *context = forApplication_ ? QCoreApplication::instance() : context_;
  if (!open_ || !context) return;
  QMetaObject::invokeMethod(
      context,
      [self = shared_from_this(), task = std::move(task)] {
        MainThreadCheck::require();
        // isOpen() has released the mutex by the time the task runs, so the task may itself call
        // post() or shutdown() without a deadlock.
        if (self->isOpen()) task();
      },
      Qt::QueuedConnection);
}

void MainThreadRelay::shutdown() {
  MainThreadCheck::require();
  if (forApplication_) return;
  std::lock_guard lock(mutex_);
  open_ = false;
  context_ = nullptr;
}

bool MainThreadRelay::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace farhand::platform
