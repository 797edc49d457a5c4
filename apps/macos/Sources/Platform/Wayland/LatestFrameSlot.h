// The newest picture of a screen stream, written by the stream's thread and read by the grab
// thread. Holds one copy of the last frame (B, G, R, x rows), its size and a sequence number that
// grows with every frame, and whether the stream has ended. Thread-safe; every call is short
// except waitForFrame, which sleeps until publish(), end() or wakeWaiters() (any thread).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"

namespace farhand::platform {

class LatestFrameSlot {
 public:
  struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size &) const = default;
  };

  // Stores a frame (stream thread). Returns true when its size differs from the previous frame's.
  bool publish(const std::uint8_t *pixels, int stride, int width, int height);
  // The stream ended (error, end of stream, session closed); grabs fail from now on.
  void end();

  bool ended() const;
  std::optional<Size> size() const;
  std::uint64_t sequence() const;

  // Copies `area` of the newest frame into `out` (rows of area.width × 4 bytes); what lies outside
  // the frame (or everything, before the first frame) is black. Returns the frame's sequence
  // number (0 before the first frame), or none for an empty area or an ended stream.
  std::optional<std::uint64_t> copy(const CaptureArea &area, std::vector<std::uint8_t> &out) const;

  struct Progress {
    std::uint64_t sequence = 0;
    bool ended = false;
    bool operator==(const Progress &) const = default;
  };
  // Sleeps until the sequence number differs from `seenSequence`, the stream has ended (unless
  // `endSeen`), `interrupted()` is true or `deadline` (steady clock) passes; returns where the
  // stream is then. `interrupted` is asked under the slot's lock; whoever makes it true calls
  // wakeWaiters() afterwards.
  Progress waitForFrame(std::uint64_t seenSequence, bool endSeen,
                        std::optional<std::chrono::steady_clock::time_point> deadline,
                        const std::function<bool()> &interrupted) const;
  void wakeWaiters() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // publish() and end() notify it
  std::vector<std::uint8_t> pixels_;         // width_ × 4 bytes per row, no padding
  int width_ = 0;
  int height_ = 0;
  std::uint64_t sequence_ = 0;
  bool ended_ = false;
};

}  // namespace farhand::platform
