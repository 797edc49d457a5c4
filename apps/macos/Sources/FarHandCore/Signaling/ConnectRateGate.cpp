/*
 * Turns a retry-after into the instant from which a request may go out again, and such an instant
 * back into the whole seconds left.
 */
#include "FarHandCore/Signaling/ConnectRateGate.h"

#include <algorithm>

namespace farhand {

ConnectRateGate::TimePoint ConnectRateGate::allowedAfter(std::optional<std::int64_t> retryAfterSec, TimePoint now) {
  if (!retryAfterSec) return now + std::chrono::seconds(fallbackSeconds);
  if (*retryAfterSec < 1) return now;
  // Capping before the addition keeps a huge value from overflowing the time point.
  return now + std::chrono::seconds(std::min(*retryAfterSec, longestSeconds));
}

std::optional<std::int64_t> ConnectRateGate::remainingSeconds(std::optional<TimePoint> until, TimePoint now) {
  if (!until || *until <= now) return std::nullopt;
  const auto left = std::chrono::ceil<std::chrono::seconds>(*until - now);
  return std::max<std::int64_t>(1, left.count());
}

}  // namespace farhand
