/*
 * Checks the limits placed on numbers from the wire at and just beyond their edges. Range checks
 * either answer yes or no or throw an error naming the field, conversions to integers give no
 * value when the result would not fit, and service times are replaced or clamped. The tests share
 * two constants, NaN and infinity, and keep no other state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {
namespace {

// Every ordered comparison with NaN is false, so a check written as "below the minimum or above
// the maximum" would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(WireBounds, RangesAreClosedAndRefuseNonFiniteValues) {
  // An empty list passes, while one bad element refuses the whole list.
  EXPECT_TRUE(WireBounds::accepts({}, WireBounds::normalizedCoordinate));
  EXPECT_FALSE(WireBounds::accepts({1.0, kNaN}, WireBounds::normalizedCoordinate));
  EXPECT_TRUE(WireBounds::accepts({-4.0, 4.0}, WireBounds::normalizedCoordinate));
  EXPECT_FALSE(WireBounds::accepts(4.000001, WireBounds::normalizedCoordinate));
  for (double ok : {0.25, 16.0})
    EXPECT_TRUE(WireBounds::accepts(ok, WireBounds::displayScale)) << ok;
  for (double bad : {0.2499, 16.01, kNaN, kInf, -kInf})
    EXPECT_FALSE(WireBounds::accepts(bad, WireBounds::displayScale));
  for (std::int64_t ok : {1, 32768})
    EXPECT_NO_THROW(WireBounds::check(ok, WireBounds::displayDimension, "w"));
  for (std::int64_t bad : {0, -1, 32769})
    EXPECT_THROW(WireBounds::check(bad, WireBounds::displayDimension, "w"), WireBounds::OutOfRange);
  for (std::int64_t ok : {0, 65535})
    EXPECT_NO_THROW(WireBounds::check(ok, WireBounds::mediaLineIndex, "i"));
  for (std::int64_t bad : {-1, 65536})
    EXPECT_THROW(WireBounds::check(bad, WireBounds::mediaLineIndex, "i"), WireBounds::OutOfRange);
}

TEST(WireBounds, OutOfRangeNamesTheField) {
  try {
    WireBounds::check(kNaN, WireBounds::displayScale, "h");
    // Reached when check() does not throw, so a missing exception cannot pass unnoticed.
    FAIL();
  } catch (const WireBounds::OutOfRange &error) {
    EXPECT_EQ(error.field(), "h");
    EXPECT_EQ(error.description(), "h is not finite or is out of range");
  }
}

TEST(WireBounds, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(WireBounds::toInt(2.5), 3);
  EXPECT_EQ(WireBounds::toInt(-2.5), -3);
  EXPECT_EQ(WireBounds::toInt(0.5), 1);
  EXPECT_FALSE(WireBounds::toInt(kNaN));
  EXPECT_FALSE(WireBounds::toInt(1e19));
  // This is 2^63, one more than the largest 64-bit integer. Its negative does fit, so the two
  // limits are not symmetrical.
  EXPECT_FALSE(WireBounds::toInt(9223372036854775808.0));
  EXPECT_EQ(WireBounds::toInt(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  // Rounding comes before the range check: .4 rounds back to the maximum and fits, while .5 rounds
  // up to 2147483648 and does not.
  EXPECT_EQ(WireBounds::toInt32(2147483647.4), 2147483647);
  EXPECT_FALSE(WireBounds::toInt32(2147483647.5));
  EXPECT_EQ(WireBounds::toInt32(-2147483648.4), -2147483647 - 1);
  EXPECT_FALSE(WireBounds::toInt32(-2147483648.5));
  EXPECT_FALSE(WireBounds::toInt32(-kInf));
}

TEST(WireBounds, ClampsServiceTimes) {
  EXPECT_EQ(WireBounds::heartbeatSeconds(std::nullopt), 15);
  EXPECT_EQ(WireBounds::heartbeatSeconds(0), 15);
  EXPECT_EQ(WireBounds::heartbeatSeconds(1), 1);
  EXPECT_EQ(WireBounds::heartbeatSeconds(300), 300);
  // An unusable heartbeat falls back to 15, whereas a retry time moves to the nearest limit, as
  // 86401 does to 86400.
  EXPECT_EQ(WireBounds::heartbeatSeconds(301), 15);
  EXPECT_EQ(WireBounds::heartbeatSeconds(-5), 15);
  EXPECT_EQ(WireBounds::retryAfterSeconds(-5), 0);
  EXPECT_EQ(WireBounds::retryAfterSeconds(0), 0);
  EXPECT_EQ(WireBounds::retryAfterSeconds(60), 60);
  EXPECT_EQ(WireBounds::retryAfterSeconds(86401), 86400);
}

TEST(WireBounds, TurnsSecondsIntoBoundedSleeps) {
  EXPECT_EQ(WireBounds::nanoseconds(0.5), 500'000'000u);
  for (double none : {0.0, -1.0, kNaN, kInf, -kInf})
    EXPECT_EQ(WireBounds::nanoseconds(none), 0u) << none;
  // A sleep is capped at one day: 86400 seconds times 10^9. Infinity gives 0 above, not this cap.
  EXPECT_EQ(WireBounds::nanoseconds(100'000), 86'400'000'000'000u);
}

}  // namespace
}  // namespace farhand
