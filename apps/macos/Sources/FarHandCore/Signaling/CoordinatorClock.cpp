/*
 * Ends a sleep through finish(), whichever of deadline, cancellation or clock comes first, and
 * resumes the waiting coroutine later from the event loop. The first call fixes the result; the
 * resumption needs both a finished sleep and a stored handle, which may come in either order.
 */
#include "FarHandCore/Signaling/CoordinatorClock.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace farhand {

class CoordinatorClock::PendingSleep::Awaiter {
 public:
  explicit Awaiter(std::shared_ptr<PendingSleep> sleep) : sleep_(std::move(sleep)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    sleep_->handle_ = handle;
    if (sleep_->finished_) sleep_->finish(sleep_->elapsed_);  // finished before suspending: post now
  }
  bool await_resume() const noexcept { return sleep_->elapsed_; }

 private:
  std::shared_ptr<PendingSleep> sleep_;
};

void CoordinatorClock::PendingSleep::finish(bool elapsed) {
  if (!finished_) {
    finished_ = true;
    elapsed_ = elapsed;
    // Unregisters the wake-up, so that a later cancel() no longer reaches this sleep.
    if (auto cancellation = cancellation_.lock()) cancellation->removeWakeUp(wakeUpID_);
    finished();
  }
  // Without a handle the coroutine has not suspended yet; await_suspend() calls finish() again
  // once it has stored one.
  if (!handle_ || resumePosted_) return;
  resumePosted_ = true;
  // Resume from the event loop: the caller of finish() may be a destructor.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [self = shared_from_this()] { self->handle_.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<bool> CoordinatorClock::PendingSleep::wait(std::shared_ptr<PendingSleep> sleep,
                                                       std::shared_ptr<TaskCancellation> cancellation) {
  if (cancellation) {
    std::weak_ptr<PendingSleep> weak = sleep;
    sleep->cancellation_ = cancellation;
    sleep->wakeUpID_ = cancellation->addWakeUp([weak] {
      if (auto pending = weak.lock()) pending->finish(false);
    });
  }
  const bool elapsed = co_await Awaiter(sleep);
  co_return elapsed;
}

}  // namespace farhand
