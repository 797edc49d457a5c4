// The bitrate x264enc is given frame by frame. The encoder is told a nominal rate and counts every
// frame as one nominal frame time; a screen sends a frame only when it changes, so each frame is
// given the budget of the time since the previous one, or a change after a pause would be starved
// into blocks the encoder never sends.
//
// One per encoder, used by whoever pushes its frames, one at a time (WebRtcBinFrameSender under
// its lock, the latency benchmark's floor). Only answers; the caller sets the encoder's "bitrate".
#pragma once

#include <chrono>
#include <optional>

namespace farhand::platform {

class EncoderFrameBitrate {
 public:
  // The frame rate the encoder is told (its input caps' nominal rate).
  static constexpr int nominalFps = 30;
  // The most nominal frame times one frame is given (a quarter second's bits). Enough that a
  // whole-screen change after a pause is sent whole and what an expensive key frame still owes is
  // paid off in a few changes. The encoder spends what it is given where the picture is busy: with
  // a second's worth, the key frame of a busy 1920x1080 screen at Balanced came to 650 KB and took
  // 13 ms through encoder and decoder (340 KB and 10 ms with eight, 34 KB and 5 ms with one), and
  // whole-screen changes 14 ms at p95 (7 with eight); every such byte is also time on a real link.
  static constexpr int maxFrameTimes = 8;

  // `baseKbps` for each nominal frame time in `sincePrevious` (rounded, at least one, at most
  // maxFrameTimes), so what the encoder may spend follows the time that passed and not the frames.
  static unsigned forInterval(unsigned baseKbps, std::chrono::nanoseconds sincePrevious);

  // For an encoder made with `encoderKbps`.
  explicit EncoderFrameBitrate(unsigned encoderKbps) : encoderKbps_(encoderKbps) {}

  // Before a frame is pushed at `now`: the bitrate to give the encoder for it, or none when the
  // encoder has that one already. The first frame counts as coming after a pause.
  std::optional<unsigned> beforeFrame(unsigned baseKbps, std::chrono::steady_clock::time_point now);

 private:
  unsigned encoderKbps_;
  std::optional<std::chrono::steady_clock::time_point> lastFrame_;
};

}  // namespace farhand::platform
