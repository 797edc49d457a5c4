/*
 * Turns a quality mode and a display size into encoder limits. Per-mode tables give the width cap
 * and highest bitrate, and profile() derives the rest from them. No state is kept between calls.
 */
#include "FarHandCore/Transport/QualityProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace farhand {
namespace {

// 2 × round(length / 2) with halves away from zero, at least 2, at most the largest even int.
int roundedToEven(double length) {
  const double even = 2 * std::round(length / 2);
  // Written as a negated comparison so that not-a-number also ends up as 2.
  if (!(even >= 2)) return 2;
  // Keeps the cast within int: converting a larger double would be undefined.
  constexpr double largestEven = std::numeric_limits<int>::max() - 1;
  return static_cast<int>(std::min(even, largestEven));
}

}  // namespace

std::optional<int> QualityProfile::maximumWidth(QualityWireMode mode) {
  switch (mode) {
    case QualityWireMode::automatic:
      return 1920;
    case QualityWireMode::sharp:
      return 2560;
    case QualityWireMode::smooth:
      return 1280;
  }
  return 1920;
}

std::int64_t QualityProfile::maximumBitrateBps(QualityWireMode mode) {
  switch (mode) {
    case QualityWireMode::automatic:
      return 2'000'000;
    case QualityWireMode::sharp:
      return 8'000'000;
    case QualityWireMode::smooth:
      return 1'000'000;
  }
  return 2'000'000;
}

std::int64_t QualityProfile::minimumBitrateBps(QualityWireMode mode) {
  // A quarter of the highest bitrate, but no more than the floor: smooth gives 1,000,000 / 4 =
  // 250,000, while automatic's 500,000 is cut to 400,000.
  return std::min(maximumBitrateBps(mode) / 4, floorBitrateBps);
}

QualityProfile::Size QualityProfile::cappedSize(int width, int height, QualityWireMode mode) {
  if (width < 1 || height < 1) return {0, 0};
  const std::optional<int> maximum = maximumWidth(mode);
  if (maximum && width > *maximum) {
    // A 3456 × 2234 display in sharp mode has factor 3456 / 2560 = 1.35; the height becomes about
    // 1654.8 and is rounded to 1654.
    const double factor = static_cast<double>(width) / *maximum;
    return {roundedToEven(*maximum), roundedToEven(height / factor)};
  }
  return {roundedToEven(width), roundedToEven(height)};
}

QualityProfile QualityProfile::profile(QualityWireMode mode, int displayWidth, int displayHeight) {
  QualityProfile profile;
  profile.mode = mode;
  profile.maxBitrateBps = maximumBitrateBps(mode);
  profile.minBitrateBps = std::min(profile.maxBitrateBps / 4, floorBitrateBps);
  profile.maxFramerate = activeFramerate;
  // With an unknown display size the bitrates and frame rate still hold, while the scale stays 1.0
  // and the encode size 0 × 0.
  if (displayWidth >= 1 && displayHeight >= 1) {
    const std::optional<int> maximum = maximumWidth(mode);
    profile.scaleResolutionDownBy =
        maximum && displayWidth > *maximum ? static_cast<double>(displayWidth) / *maximum : 1.0;
    const Size size = cappedSize(displayWidth, displayHeight, mode);
    profile.encodeWidth = size.width;
    profile.encodeHeight = size.height;
  }
  return profile;
}

}  // namespace farhand
