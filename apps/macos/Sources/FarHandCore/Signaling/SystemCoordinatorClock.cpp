/*
 * Each sleep is a single-shot Qt timer that finishes its PendingSleep with true when it fires;
 * destroying the clock finishes the ones still alive with false. sleep() starts the timer before
 * it hands the object to PendingSleep::wait(), and pending_ holds weak references, so the list
 * keeps no sleep alive.
 */
#include "FarHandCore/Signaling/SystemCoordinatorClock.h"

#include <QTimer>
#include <algorithm>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

class SystemCoordinatorClock::TimerSleep final : public PendingSleep {
 public:
  // The object must already be owned by a shared_ptr, since shared_from_this() throws otherwise.
  void start(std::chrono::nanoseconds duration) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    std::weak_ptr<PendingSleep> weak = shared_from_this();
    QObject::connect(timer_.get(), &QTimer::timeout, [weak] {
      if (auto sleep = weak.lock()) sleep->finish(true);
    });
    // Rounding up keeps a fraction from shortening the sleep: 1.2 ms becomes 2 ms. A negative
    // duration counts as 0.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(duration, {}));
    timer_->start(milliseconds);
  }

 private:
  void finished() override {
    if (timer_) timer_->stop();
  }
  std::unique_ptr<QTimer> timer_;
};

SystemCoordinatorClock::~SystemCoordinatorClock() {
  for (auto &weak : pending_)
    if (auto sleep = weak.lock()) sleep->finish(false);
}

TolvaneCore::CoreDate SystemCoordinatorClock::now() const {
  return std::chrono::time_point_cast<TolvaneCore::CoreSeconds>(std::chrono::system_clock::now());
}

QCoro::Task<bool> SystemCoordinatorClock::sleep(std::chrono::nanoseconds duration,
                                                std::shared_ptr<TaskCancellation> cancellation) {
  MainThreadCheck::require();
  std::erase_if(pending_, [](const std::weak_ptr<PendingSleep> &weak) { return weak.expired(); });
  auto sleep = std::make_shared<TimerSleep>();
  pending_.push_back(sleep);
  sleep->start(duration);
  return PendingSleep::wait(std::move(sleep), std::move(cancellation));
}

}  // namespace farhand
