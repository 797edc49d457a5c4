// Time arithmetic that stops at the ends of the signed 64-bit range instead of wrapping.
//
// Instants are milliseconds since 1970 and intervals milliseconds; a rule that adds a lock-out to
// a time the peer influenced must never wrap into the past.
#pragma once

#include <cstdint>
#include <limits>

namespace fh_identity {

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return difference;
}

}  // namespace fh_identity
