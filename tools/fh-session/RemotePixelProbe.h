// Keeps the newest frame of the controller's incoming video, so that a test can ask what colour the
// host's picture has at a point (fh-session's sample-remote-pixel command).
//
// Attached to a RemoteVideoTrack on the main thread; frames arrive on the decoder's thread and are
// copied (luma and both chroma planes, full range) under a lock. sample() runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FarHandCore/Transport/RemoteVideoTrack.h"
#include "FarHandCore/Transport/VideoRenderer.h"

namespace fhsession {

class RemotePixelProbe final : public farhand::VideoRenderer {
 public:
  struct Sample {
    int y = 0;
    int u = 0;  // Cb
    int v = 0;  // Cr
    int width = 0;
    int height = 0;
    std::int64_t frames = 0;
  };

  ~RemotePixelProbe() override;

  // Follows `track` (enabling it); a new track replaces the old one.
  void attach(std::shared_ptr<farhand::RemoteVideoTrack> track);
  // The newest frame's pixel at (x, y) in 0 … 1 of its size; none before the first frame.
  std::optional<Sample> sample(double x, double y) const;

  void setSize(int width, int height) override;
  void renderFrame(const farhand::VideoFrame &frame) override;

 private:
  std::shared_ptr<farhand::RemoteVideoTrack> track_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> luma_;
  std::vector<std::uint8_t> cb_;
  std::vector<std::uint8_t> cr_;
  int width_ = 0;
  int height_ = 0;
  std::int64_t frames_ = 0;
};

}  // namespace fhsession
