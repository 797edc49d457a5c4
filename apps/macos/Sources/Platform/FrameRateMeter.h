#pragma once

#include <chrono>
#include <deque>
#include <mutex>

namespace farhand::platform {

// Counts events (frames) over the last second. tick() on a streaming thread, rate() anywhere.
class FrameRateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  void tick(Clock::time_point now = Clock::now());
  // Events within the second before `now`.
  double rate(Clock::time_point now = Clock::now()) const;

 private:
  void trim(Clock::time_point now) const;
  mutable std::mutex mutex_;
  mutable std::deque<Clock::time_point> times_;
};

}  // namespace farhand::platform
