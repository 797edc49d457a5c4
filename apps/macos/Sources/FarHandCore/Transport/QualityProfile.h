// What a quality mode asks of the encoder and the capture for one display: bitrates, frame rate,
// scale-down factor and the even size to capture and encode.
//
// The host builds one from the controller's wire mode and the pixel size its frame source last
// reported, and hands it to the peer session and to the screen capture source. Plain value and
// pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "FarHandCore/Transport/QualityWireMode.h"

namespace farhand {

struct QualityProfile {
  struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size &) const = default;
  };

  QualityWireMode mode = QualityWireMode::automatic;
  std::int64_t maxBitrateBps = 0;
  std::int64_t minBitrateBps = 0;
  int maxFramerate = 0;
  double scaleResolutionDownBy = 1.0;  // 1.0 or more
  int encodeWidth = 0;                 // 0 while the display size is unknown
  int encodeHeight = 0;

  static constexpr std::int64_t floorBitrateBps = 400'000;  // the cap of every lowest bitrate
  static constexpr int activeFramerate = 30;                // the frame rate of every profile
  static constexpr std::int64_t burstBitrateBps = 8'000'000;

  // 1920 (auto), 2560 (sharp), 1280 (smooth). Present for every mode.
  static std::optional<int> maximumWidth(QualityWireMode mode);
  // 2,000,000 (auto), 8,000,000 (sharp), 1,000,000 (smooth).
  static std::int64_t maximumBitrateBps(QualityWireMode mode);
  // 400,000 (auto), 400,000 (sharp), 250,000 (smooth).
  static std::int64_t minimumBitrateBps(QualityWireMode mode);

  // The size to capture and encode for a display of `width` × `height` pixels: (0, 0) when either
  // is below 1; a width above the mode's maximum is capped to it and the height shrinks by the same
  // factor. Each length is then rounded to even, halves away from zero (1919 gives 1920), and is at
  // least 2.
  static Size cappedSize(int width, int height, QualityWireMode mode);

  // The profile of a mode for a display of that pixel size (0 × 0 when unknown).
  static QualityProfile profile(QualityWireMode mode, int displayWidth, int displayHeight);

  bool operator==(const QualityProfile &) const = default;
};

}  // namespace farhand
