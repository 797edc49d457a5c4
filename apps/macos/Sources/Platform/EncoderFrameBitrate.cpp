/*
 * Scales the base bitrate by the number of nominal frame times since the last frame, and reports
 * it only when it differs from what the encoder has.
 */
#include "Platform/EncoderFrameBitrate.h"

#include <algorithm>
#include <cstdint>

namespace farhand::platform {

unsigned EncoderFrameBitrate::forInterval(unsigned baseKbps, std::chrono::nanoseconds sincePrevious) {
  const std::chrono::nanoseconds frameTime = std::chrono::nanoseconds(std::chrono::seconds(1)) / nominalFps;
  // Half a frame time is added to round to the nearest: 100 ms at 33.3 ms each gives 3, so a base
  // of 4000 becomes 12000.
  const auto frames = std::clamp<std::int64_t>((sincePrevious + frameTime / 2) / frameTime, 1, maxFrameTimes);
  return baseKbps * static_cast<unsigned>(frames);
}

std::optional<unsigned> EncoderFrameBitrate::beforeFrame(unsigned baseKbps, std::chrono::steady_clock::time_point now) {
  const unsigned kbps = forInterval(baseKbps, lastFrame_ ? now - *lastFrame_ : std::chrono::seconds(1));
  lastFrame_ = now;
  if (kbps == encoderKbps_) return std::nullopt;
  encoderKbps_ = kbps;
  return kbps;
}

}  // namespace farhand::platform
