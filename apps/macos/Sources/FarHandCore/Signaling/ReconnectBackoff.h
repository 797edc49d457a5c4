// The reconnect back-off: a doubling delay from `minimum` to `maximum` with a symmetric jitter of
// `jitterFraction`, clamped to [minimum, maximum] after the jitter.
#pragma once

#include <cstdint>

namespace farhand {

class ReconnectBackoff {
 public:
  // Requires 0 < minimum <= maximum and 0 <= jitterFraction < 1; anything else is a programming
  // error and stops the process.
  ReconnectBackoff(double minimum, double maximum, double jitterFraction);

  double minimum() const { return minimum_; }
  double maximum() const { return maximum_; }
  double jitterFraction() const { return jitterFraction_; }
  std::int64_t attempt() const { return attempt_; }

  static bool isValid(double minimum, double maximum, double jitterFraction);

  double nominalDelay(std::int64_t attempt) const;
  // `random` is a uniform draw from [0, 1).
  double delay(std::int64_t attempt, double random) const;
  double next(double random);
  void reset() { attempt_ = 0; }

  bool operator==(const ReconnectBackoff &) const = default;

 private:
  double minimum_;
  double maximum_;
  double jitterFraction_;
  std::int64_t attempt_ = 0;
};

}  // namespace farhand
