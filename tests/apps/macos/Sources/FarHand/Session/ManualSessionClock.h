/*
 * Keeps a virtual time that only advance() moves, so timed behaviour is stepped without waiting;
 * after() just queues.
 */
#pragma once

#include <QPointer>
#include <vector>

#include "FarHand/Session/SessionClock.h"

namespace FarHand::testing {

// A session clock advanced by hand: advance() runs, in time order, every action that fell due.
class ManualSessionClock final : public SessionClock {
 public:
  void after(double seconds, QObject *context, std::function<void()> action) override {
    pending_.push_back({now_ + seconds, QPointer<QObject>(context), std::move(action)});
  }

  void advance(double seconds) {
    const double until = now_ + seconds;
    for (;;) {
      auto next = pending_.end();
      // The strict comparison runs actions with equal due times in the order they were queued.
      for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->due <= until && (next == pending_.end() || it->due < next->due)) next = it;
      if (next == pending_.end()) break;
      // Removed before it runs, since an action may call after() and reallocate pending_.
      Pending due = std::move(*next);
      pending_.erase(next);
      // An action due at 3.5 that asks for 0.2 more is thus due at 3.7, within the same
      // advance(10).
      now_ = due.due;
      if (due.context) due.action();
    }
    now_ = until;
  }

 private:
  struct Pending {
    double due;
    QPointer<QObject> context;
    std::function<void()> action;
  };
  double now_ = 0;
  std::vector<Pending> pending_;
};

}  // namespace FarHand::testing
