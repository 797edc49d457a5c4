// Time arithmetic of the session state machine. Times are signed 64-bit milliseconds since 1970,
// intervals signed 64-bit milliseconds. Pure; any thread; never undefined behaviour.
#pragma once

#include <cstdint>
#include <limits>

namespace fh_session::session_time {

// time + interval, held at the ends of the signed 64-bit range instead of wrapping.
constexpr std::int64_t saturating_add(std::int64_t time, std::int64_t interval) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(time, interval, &sum)) {
    return interval > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// later - earlier as a plain two's-complement 64-bit subtraction (it wraps where the exact
// difference does not fit), computed on unsigned values so that no signed overflow occurs.
constexpr std::int64_t elapsed(std::int64_t later, std::int64_t earlier) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier));
}

}  // namespace fh_session::session_time
