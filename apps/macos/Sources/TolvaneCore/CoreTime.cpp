#include "TolvaneCore/CoreTime.h"

#include <cmath>
#include <limits>

namespace TolvaneCore {

std::int64_t coreMilliseconds(CoreSeconds seconds) {
  const double milliseconds = std::round(seconds.count() * 1000.0);  // halves away from zero
  if (std::isnan(milliseconds)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (milliseconds >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (milliseconds <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(milliseconds);
}

std::int64_t coreMilliseconds(CoreDate date) { return coreMilliseconds(date.time_since_epoch()); }

CoreDate coreDate(std::int64_t millisecondsSince1970) {
  return CoreDate(CoreSeconds(static_cast<double>(millisecondsSince1970) / 1000.0));
}

}  // namespace TolvaneCore
