#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "FarHand/Session/SessionClock.h"

namespace FarHand::testing {

// A session clock advanced by hand: advance() runs, in time order, every action that fell due, and
// moves every animation it plays to the clock's time (before each action, and at the end). An
// animation it plays is held paused, so only this clock moves it.
class ManualSessionClock final : public SessionClock {
 public:
  void after(double seconds, QObject *context, std::function<void()> action) override {
    pending_.push_back({now_ + seconds, QPointer<QObject>(context), std::move(action)});
  }

  void play(QAbstractAnimation *animation) override {
    animation->stop();
    animation->start();
    animation->pause();
    std::erase_if(playing_, [animation](const Playing &p) { return p.animation == animation; });
    playing_.push_back({QPointer<QAbstractAnimation>(animation), now_});
  }

  void advance(double seconds) {
    const double until = now_ + seconds;
    for (;;) {
      auto next = pending_.end();
      for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->due <= until && (next == pending_.end() || it->due < next->due)) next = it;
      if (next == pending_.end()) break;
      Pending due = std::move(*next);
      pending_.erase(next);
      now_ = due.due;
      moveAnimations();
      if (due.context) due.action();
    }
    now_ = until;
    moveAnimations();
  }

  bool animating() const {
    return std::any_of(playing_.begin(), playing_.end(), [](const Playing &p) {
      return p.animation && p.animation->state() != QAbstractAnimation::Stopped;
    });
  }

 private:
  struct Pending {
    double due;
    QPointer<QObject> context;
    std::function<void()> action;
  };
  struct Playing {
    QPointer<QAbstractAnimation> animation;
    double startedAt;
  };

  void moveAnimations() {
    // A copy: moving one may stop or play others.
    const std::vector<Playing> now = playing_;
    for (const Playing &p : now) {
      if (!p.animation || p.animation->state() == QAbstractAnimation::Stopped) continue;
      const int total = p.animation->totalDuration();
      const auto elapsed = static_cast<int>(std::llround((now_ - p.startedAt) * 1000.0));
      p.animation->setCurrentTime(total < 0 ? elapsed : std::min(elapsed, total));
    }
    std::erase_if(playing_, [](const Playing &p) {
      return !p.animation || p.animation->state() == QAbstractAnimation::Stopped;
    });
  }

  double now_ = 0;
  std::vector<Pending> pending_;
  std::vector<Playing> playing_;
};

}  // namespace FarHand::testing
