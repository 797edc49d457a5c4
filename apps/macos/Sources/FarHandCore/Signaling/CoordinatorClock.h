// The session coordinator's sense of time: the current instant and cancellable sleeps (the 0.5 s
// ticker, a scheduled resume and the stages' time-outs are built on them).
//
// Main thread only. A sleep resumes its coroutine on the main thread from the event loop, never
// from inside the call that ended it (cancel(), advancing a test clock, destroying the clock), so a
// task woken by its owner's destructor runs only after the destructor has finished. A clock that
// is destroyed ends its pending sleeps as cancelled; the coroutines waiting on them do not refer
// to the clock after they resume.
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <memory>

#include "FarHandCore/Signaling/TaskCancellation.h"
#include "TolvaneCore/CoreTime.h"

namespace farhand {

class CoordinatorClock {
 public:
  virtual ~CoordinatorClock() = default;

  // The current instant (seconds since 1970).
  virtual TolvaneCore::CoreDate now() const = 0;

  // Suspends for `duration`; 0 or less waits for the next turn of the event loop. Answers true when
  // the time passed, false when `cancellation` was cancelled first (or already was) or the clock
  // went away.
  virtual QCoro::Task<bool> sleep(std::chrono::nanoseconds duration,
                                  std::shared_ptr<TaskCancellation> cancellation = nullptr) = 0;

 protected:
  // One pending sleep: finished exactly once, by its deadline, its cancellation or the clock.
  class PendingSleep : public std::enable_shared_from_this<PendingSleep> {
   public:
    // Posts the resumption of the waiting coroutine to the event loop (once).
    void finish(bool elapsed);
    bool isFinished() const { return finished_; }

    // Registers the wake-up with `cancellation` (when given) and waits until finish().
    static QCoro::Task<bool> wait(std::shared_ptr<PendingSleep> sleep, std::shared_ptr<TaskCancellation> cancellation);

    virtual ~PendingSleep() = default;

   protected:
    // Called once by finish(); implementations stop their timer here.
    virtual void finished() {}

   private:
    class Awaiter;
    bool finished_ = false;
    bool elapsed_ = false;
    bool resumePosted_ = false;
    std::coroutine_handle<> handle_;
    std::weak_ptr<TaskCancellation> cancellation_;
    std::uint64_t wakeUpID_ = 0;
  };
};

}  // namespace farhand
