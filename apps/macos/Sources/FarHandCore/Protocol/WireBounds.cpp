/*
 * Range-checks and converts numbers from the wire. For doubles, check() relies on accepts() and
 * turns a refusal into an OutOfRange naming the field. The conversions report bad input through
 * their result instead: nothing, a default or a clamped value.
 */
#include "FarHandCore/Protocol/WireBounds.h"

#include <cmath>

namespace farhand {

// description_ is built from field_, not from the parameter, which has been moved from by then.
// This relies on field_ being declared first.
WireBounds::OutOfRange::OutOfRange(std::string field)
    : field_(std::move(field)), description_(field_ + " is not finite or is out of range") {}

bool WireBounds::accepts(std::initializer_list<double> values, DoubleRange range) {
  for (double value : values) {
    // NaN compares false with both bounds, so without the finite test it would pass.
    if (!std::isfinite(value) || value < range.lower || value > range.upper) return false;
  }
  return true;
}

void WireBounds::check(double value, DoubleRange range, const std::string &field) {
  if (!accepts(value, range)) throw OutOfRange(field);
}

void WireBounds::check(std::int64_t value, IntRange range, const std::string &field) {
  if (value < range.lower || value > range.upper) throw OutOfRange(field);
}

std::optional<std::int64_t> WireBounds::toInt(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);  // halves away from zero
  // 2^63 itself is already outside the signed range; -2^63 is inside.
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

std::optional<std::int32_t> WireBounds::toInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  // Tested after rounding: 2147483647.4 fits, 2147483647.5 rounds up to 2147483648 and gives
  // nothing.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

std::int64_t WireBounds::heartbeatSeconds(std::optional<std::int64_t> seconds) {
  // Falls back instead of clamping: 301 gives 15, not 300.
  if (seconds && *seconds >= heartbeat.lower && *seconds <= heartbeat.upper) return *seconds;
  return defaultHeartbeatSeconds;
}

std::int64_t WireBounds::retryAfterSeconds(std::int64_t seconds) {
  if (seconds <= retryAfter.lower) return retryAfter.lower;
  if (seconds > retryAfter.upper) return retryAfter.upper;
  return seconds;
}

std::uint64_t WireBounds::nanoseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // Capping before the multiplication keeps the product within 64 bits, where the cast is defined.
  const double limited = seconds > 86'400.0 ? 86'400.0 : seconds;
  return static_cast<std::uint64_t>(limited * 1'000'000'000.0);
}

}  // namespace farhand
