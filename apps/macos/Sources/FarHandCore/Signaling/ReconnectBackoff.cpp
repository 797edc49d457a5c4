/*
 * Turns an attempt number and a random draw supplied by the caller into a wait; next() steps the
 * counter after computing, so the first wait belongs to attempt 0.
 */
#include "FarHandCore/Signaling/ReconnectBackoff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace farhand {

bool ReconnectBackoff::isValid(double minimum, double maximum, double jitterFraction) {
  // NaN fails at least one comparison, so it is refused too.
  return minimum > 0 && minimum <= maximum && std::isfinite(maximum) && jitterFraction >= 0 && jitterFraction < 1;
}

ReconnectBackoff::ReconnectBackoff(double minimum, double maximum, double jitterFraction)
    : minimum_(minimum), maximum_(maximum), jitterFraction_(jitterFraction) {
  if (!isValid(minimum, maximum, jitterFraction)) std::abort();
}

double ReconnectBackoff::nominalDelay(std::int64_t attempt) const {
  if (attempt <= 0) return minimum_;
  // The cap keeps the narrowing to int in range. With limits 1 and 30, attempt 3 gives 8 and
  // attempt 5 gives 30, not 32.
  const auto exponent = static_cast<int>(std::min<std::int64_t>(attempt, 60));
  return std::min(maximum_, minimum_ * std::ldexp(1.0, exponent));
}

double ReconnectBackoff::delay(std::int64_t attempt, double random) const {
  const double jittered = nominalDelay(attempt) * (1 + jitterFraction_ * (2 * random - 1));
  return std::min(maximum_, std::max(minimum_, jittered));
}

double ReconnectBackoff::next(double random) {
  const double result = delay(attempt_, random);
  ++attempt_;
  return result;
}

}  // namespace farhand
