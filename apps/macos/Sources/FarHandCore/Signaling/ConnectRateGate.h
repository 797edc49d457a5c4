// The controller's connect rate gate: after the service refuses a connect request for rate, further
// requests are refused locally until the gate's time has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace farhand {

struct ConnectRateGate {
  using Clock = std::chrono::system_clock;
  using TimePoint = Clock::time_point;

  static constexpr std::int64_t fallbackSeconds = 60;
  static constexpr std::int64_t longestSeconds = 86'400;

  // now + 60 s without a retry-after; now when it is below 1; else now + min(retry-after, 1 day).
  static TimePoint allowedAfter(std::optional<std::int64_t> retryAfterSec, TimePoint now);
  // Whole seconds (rounded up) until `until`, or nothing when it is absent or not later than now.
  static std::optional<std::int64_t> remainingSeconds(std::optional<TimePoint> until, TimePoint now);
};

}  // namespace farhand
