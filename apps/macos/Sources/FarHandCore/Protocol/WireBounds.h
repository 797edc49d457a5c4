// The accepted ranges of incoming wire values, and the clamps and conversions applied to numbers
// that arrive from the service or the peer.
//
// Pure and stateless; any thread. Every range is closed, and a value that is not finite never lies
// inside a double range. Payload decoders call check() right after reading a bounded field, so the
// first bad field in reading order is the one named.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

namespace farhand {

struct WireBounds {
  struct DoubleRange {
    double lower;
    double upper;
  };
  struct IntRange {
    std::int64_t lower;
    std::int64_t upper;
  };

  // A decoded value outside its range. Its text is the field's wire name followed by
  // " is not finite or is out of range".
  class OutOfRange : public std::exception {
   public:
    explicit OutOfRange(std::string field);
    const std::string &field() const { return field_; }
    const std::string &description() const { return description_; }
    const char *what() const noexcept override { return description_.c_str(); }
    bool operator==(const OutOfRange &other) const { return field_ == other.field_; }

   private:
    std::string field_;
    std::string description_;
  };

  static constexpr DoubleRange normalizedCoordinate{-4.0, 4.0};
  static constexpr DoubleRange scrollDelta{-100'000.0, 100'000.0};
  static constexpr DoubleRange displayScale{0.25, 16.0};
  static constexpr IntRange displayDimension{1, 32'768};
  static constexpr IntRange heartbeat{1, 300};
  static constexpr IntRange retryAfter{0, 86'400};
  static constexpr IntRange mediaLineIndex{0, 65'535};
  static constexpr std::int64_t defaultHeartbeatSeconds = 15;

  // True when every value is finite and inside the range (true for no values).
  static bool accepts(std::initializer_list<double> values, DoubleRange range);
  static bool accepts(double value, DoubleRange range) { return accepts({value}, range); }

  // Throw OutOfRange naming the field unless the value lies inside the range.
  static void check(double value, DoubleRange range, const std::string &field);
  static void check(std::int64_t value, IntRange range, const std::string &field);

  // Round half away from zero; absent for a value that is not finite or does not fit.
  static std::optional<std::int64_t> toInt(double value);
  static std::optional<std::int32_t> toInt32(double value);

  // A present value from 1 to 300 unchanged; anything else gives 15.
  static std::int64_t heartbeatSeconds(std::optional<std::int64_t> seconds);
  // Clamped into 0 ... 86,400; never fails.
  static std::int64_t retryAfterSeconds(std::int64_t seconds);
  // A sleep length: 0 for a value that is not finite or not positive, else at most one day.
  static std::uint64_t nanoseconds(double seconds);
};

}  // namespace farhand
