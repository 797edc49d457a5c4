// A CoordinatorClock for tests: time stands still until advance() moves it; sleeps that fall due
// resume from the event loop (run settle() to let them). Main thread only.
#pragma once

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <vector>

#include "FarHandCore/Signaling/CoordinatorClock.h"

namespace farhand::testing {

class ManualCoordinatorClock final : public CoordinatorClock {
 public:
  explicit ManualCoordinatorClock(TolvaneCore::CoreDate start = TolvaneCore::CoreDate(TolvaneCore::CoreSeconds(1.7e9)))
      : now_(start) {}
  ~ManualCoordinatorClock() override {
    for (auto &sleep : sleeps_)
      sleep->finish(false);
  }

  TolvaneCore::CoreDate now() const override { return now_; }

  QCoro::Task<bool> sleep(std::chrono::nanoseconds duration,
                          std::shared_ptr<TaskCancellation> cancellation = nullptr) override {
    std::erase_if(sleeps_, [](const auto &sleep) { return sleep->isFinished(); });
    ++sleepsStarted_;
    auto sleep = std::make_shared<ManualSleep>(now_ + std::chrono::duration_cast<TolvaneCore::CoreSeconds>(duration));
    sleeps_.push_back(sleep);
    if (duration.count() <= 0) sleep->finish(true);
    return PendingSleep::wait(std::move(sleep), std::move(cancellation));
  }

  // Moves time on and ends, in deadline order, every sleep that has fallen due.
  void advance(TolvaneCore::CoreSeconds by) {
    now_ += by;
    auto due = sleeps_;
    std::ranges::stable_sort(due, {}, [](const auto &sleep) { return sleep->deadline; });
    for (auto &sleep : due)
      if (!sleep->isFinished() && sleep->deadline <= now_) sleep->finish(true);
  }

  // How many sleeps were asked for so far.
  int sleepsStarted() const { return sleepsStarted_; }
  // Sleeps neither elapsed nor cancelled.
  std::size_t pendingSleeps() const {
    return static_cast<std::size_t>(std::ranges::count_if(sleeps_, [](const auto &s) { return !s->isFinished(); }));
  }

 private:
  struct ManualSleep final : PendingSleep {
    explicit ManualSleep(TolvaneCore::CoreDate at) : deadline(at) {}
    TolvaneCore::CoreDate deadline;
  };

  TolvaneCore::CoreDate now_;
  int sleepsStarted_ = 0;
  std::vector<std::shared_ptr<ManualSleep>> sleeps_;
};

// Runs the events already posted, and those they post, a bounded number of rounds. No waiting.
inline void settle() {
  for (int round = 0; round < 50; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

// Starts the task, runs the event loop's pending work and answers its result, or none when it has
// not finished by then.
template <typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  auto value = co_await std::move(task);
  *out = std::move(value);
}
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  storeResult(std::move(task), out);
  settle();
  return *out;
}
inline QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
  co_await std::move(task);
  *done = true;
}
// Starts the task and runs pending work; answers whether it finished.
inline bool runTask(QCoro::Task<> task) {
  auto done = std::make_shared<bool>(false);
  markDone(std::move(task), done);
  settle();
  return *done;
}

}  // namespace farhand::testing
