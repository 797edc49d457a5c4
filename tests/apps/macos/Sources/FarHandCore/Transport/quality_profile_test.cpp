/*
 * Checks how a quality mode and a display size turn into encoder settings, and how idle time
 * lowers the frame rate. A parameter table covers the size arithmetic, comparing both the full
 * profile and the size helper with the same expected values. Separate tests fix the bitrates, the
 * mapping from user settings to wire modes and the frame rate thresholds.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Settings/QualityMode.h"
#include "FarHandCore/Transport/AdaptiveFrameRatePolicy.h"
#include "FarHandCore/Transport/QualityProfile.h"

namespace farhand {
namespace {

using Mode = QualityWireMode;

struct ProfileCase {
  int width;
  int height;
  Mode mode;
  int encodeWidth;
  int encodeHeight;
  double scale;

  // GoogleTest finds this by argument-dependent lookup and prints the case readably when a row
  // fails.
  friend void PrintTo(const ProfileCase &c, std::ostream *os) {
    *os << c.width << "x" << c.height << " " << rawValue(c.mode);
  }
};

class QualityProfileTable : public testing::TestWithParam<ProfileCase> {};

TEST_P(QualityProfileTable, CapsWidthAndKeepsAspect) {
  const ProfileCase &c = GetParam();
  const QualityProfile profile = QualityProfile::profile(c.mode, c.width, c.height);
  EXPECT_EQ(profile.encodeWidth, c.encodeWidth);
  EXPECT_EQ(profile.encodeHeight, c.encodeHeight);
  EXPECT_DOUBLE_EQ(profile.scaleResolutionDownBy, c.scale);
  EXPECT_EQ(QualityProfile::cappedSize(c.width, c.height, c.mode),
            (QualityProfile::Size{c.encodeWidth, c.encodeHeight}));
}

// Only the width is capped, and both sides go to the nearest even number. For 3024x1964 in
// automatic mode the scale is 3024 / 1920 = 1.575, and 1964 / 1.575 = 1246.98 gives 1246; in
// smooth mode 831.3 gives 832. Evening out 1919x1079 leaves the scale at 1. Tiny sides stop at 2,
// while a zero or negative side makes the whole size 0x0.
INSTANTIATE_TEST_SUITE_P(QualityProfile, QualityProfileTable,
                         testing::Values(ProfileCase{3840, 2160, Mode::automatic, 1920, 1080, 2.0},
                                         ProfileCase{3024, 1964, Mode::automatic, 1920, 1246, 1.575},
                                         ProfileCase{3024, 1964, Mode::sharp, 2560, 1662, 1.18125},
                                         ProfileCase{3024, 1964, Mode::smooth, 1280, 832, 2.3625},
                                         ProfileCase{2560, 1600, Mode::sharp, 2560, 1600, 1.0},
                                         ProfileCase{1440, 900, Mode::automatic, 1440, 900, 1.0},
                                         ProfileCase{1919, 1079, Mode::automatic, 1920, 1080, 1.0},
                                         ProfileCase{1920, 1200, Mode::automatic, 1920, 1200, 1.0},
                                         ProfileCase{100000, 1, Mode::automatic, 1920, 2, 100000.0 / 1920},
                                         ProfileCase{1, 1, Mode::smooth, 2, 2, 1.0},
                                         ProfileCase{0, 1080, Mode::automatic, 0, 0, 1.0},
                                         ProfileCase{1920, -4, Mode::sharp, 0, 0, 1.0}));

// A 0x0 display still yields the mode's bitrates and frame rate, which lets the loop below read
// them without a real size.
TEST(QualityProfile, BitratesAndFrameRatePerMode) {
  EXPECT_EQ(QualityProfile::profile(Mode::smooth, 0, 0),
            (QualityProfile{Mode::smooth, 1'000'000, 250'000, 30, 1.0, 0, 0}));
  EXPECT_EQ(QualityProfile::profile(Mode::automatic, 1920, 1080),
            (QualityProfile{Mode::automatic, 2'000'000, 400'000, 30, 1.0, 1920, 1080}));
  EXPECT_EQ(QualityProfile::profile(Mode::sharp, 1920, 1080),
            (QualityProfile{Mode::sharp, 8'000'000, 400'000, 30, 1.0, 1920, 1080}));
  for (Mode mode : allQualityWireModes) {
    EXPECT_EQ(QualityProfile::minimumBitrateBps(mode), QualityProfile::profile(mode, 0, 0).minBitrateBps);
    EXPECT_LE(QualityProfile::maximumBitrateBps(mode), QualityProfile::burstBitrateBps);
  }
}

TEST(QualityMode, RawValuesAndWireModes) {
  EXPECT_EQ(wireMode(QualityMode::best), Mode::sharp);
  EXPECT_EQ(wireMode(QualityMode::balanced), Mode::automatic);
  EXPECT_EQ(wireMode(QualityMode::lowBandwidth), Mode::smooth);
  for (QualityMode mode : allQualityModes)
    EXPECT_EQ(qualityModeFromRawValue(rawValue(mode)), mode);
  // Raw values are matched with case, so a capitalised name gives no mode.
  EXPECT_EQ(qualityModeFromRawValue("Best"), std::nullopt);
  EXPECT_EQ(displayName(QualityMode::lowBandwidth), "Low Bandwidth");
}

TEST(AdaptiveFrameRatePolicy, ThresholdsIncludeEquality) {
  const AdaptiveFrameRatePolicy policy = AdaptiveFrameRatePolicy::standard();
  EXPECT_EQ(policy.targetFPS(0), 30);
  EXPECT_EQ(policy.targetFPS(1.999), 30);
  EXPECT_EQ(policy.targetFPS(2.0), 5);
  EXPECT_EQ(policy.targetFPS(9.999), 5);
  EXPECT_EQ(policy.targetFPS(10.0), 1);
  // At 3.0 the target is 5, so a stream already at 5 needs no change while one at 30 does.
  EXPECT_FALSE(policy.shouldReconfigure(5, 3.0));
  EXPECT_TRUE(policy.shouldReconfigure(30, 3.0));

  // The order is three rates, then two thresholds: 0.3 lies between 0.2 and 0.5 and gives 4.
  const AdaptiveFrameRatePolicy shortPolicy{20, 4, 2, 0.2, 0.5};
  EXPECT_EQ(shortPolicy.targetFPS(0.3), 4);
  EXPECT_EQ(shortPolicy.targetFPS(0.5), 2);
}

}  // namespace
}  // namespace farhand
