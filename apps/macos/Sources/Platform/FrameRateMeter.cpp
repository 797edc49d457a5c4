/*
 * Keeps the times of recent events in a queue, oldest first, and reports its length as the rate
 * once entries a second old or older are dropped.
 */
#include "Platform/FrameRateMeter.h"

namespace farhand::platform {

void FrameRateMeter::tick(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  times_.push_back(now);
  trim(now);
}

double FrameRateMeter::rate(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  trim(now);
  return static_cast<double>(times_.size());
}

// The caller must hold mutex_.
void FrameRateMeter::trim(Clock::time_point now) const {
  while (!times_.empty() && now - times_.front() >= std::chrono::seconds(1))
    times_.pop_front();
}

}  // namespace farhand::platform
