// The cancel switch of one long-running coordinator task (the ticker, a time-out, a watch, a retry).
//
// The owner keeps the shared handle and calls cancel(); the task checks isCancelled() after each
// wait, and a CoordinatorClock sleep given the handle ends early once it is cancelled. Main thread
// only; cancel() is idempotent and runs the registered wake-ups once, in registration order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace farhand {

class TaskCancellation {
 public:
  static std::shared_ptr<TaskCancellation> make() { return std::make_shared<TaskCancellation>(); }

  void cancel();
  bool isCancelled() const { return cancelled_; }

  // For clocks: `wakeUp` runs once when cancel() is called (at once when already cancelled).
  // Returns an id for removeWakeUp().
  std::uint64_t addWakeUp(std::function<void()> wakeUp);
  void removeWakeUp(std::uint64_t id) { wakeUps_.erase(id); }

 private:
  bool cancelled_ = false;
  std::uint64_t nextID_ = 0;
  std::map<std::uint64_t, std::function<void()>> wakeUps_;
};

}  // namespace farhand
