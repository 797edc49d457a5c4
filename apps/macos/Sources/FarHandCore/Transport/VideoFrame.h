#pragma once

#include <cstdint>
#include <memory>

#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

// Read-only view of a decoded picture in full-range I420 (three planes; chroma halved both ways,
// rounded up). The bytes belong to the decoder and stay valid only during the renderFrame() call
// that carries the view.
struct I420Planes {
  const uint8_t *dataY = nullptr;
  const uint8_t *dataU = nullptr;
  const uint8_t *dataV = nullptr;
  int strideY = 0;
  int strideU = 0;
  int strideV = 0;
  int width = 0;
  int height = 0;
  int chromaWidth() const { return (width + 1) / 2; }
  int chromaHeight() const { return (height + 1) / 2; }
};

// One video frame as it reaches a renderer: either an NV12 pixel buffer the renderer may keep, or
// decoder-owned I420 planes it must convert before renderFrame() returns.
class VideoFrame {
 public:
  VideoFrame(std::shared_ptr<const PixelBuffer> pixelBuffer, int64_t timeStampNs)
      : width_(pixelBuffer ? pixelBuffer->width() : 0),
        height_(pixelBuffer ? pixelBuffer->height() : 0),
        timeStampNs_(timeStampNs),
        pixelBuffer_(std::move(pixelBuffer)) {}
  VideoFrame(const I420Planes &planes, int64_t timeStampNs)
      : width_(planes.width), height_(planes.height), timeStampNs_(timeStampNs), i420_(planes) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int64_t timeStampNs() const { return timeStampNs_; }

  // The frame's own pixel buffer, or null when it carries I420 planes.
  const std::shared_ptr<const PixelBuffer> &pixelBuffer() const { return pixelBuffer_; }
  // The I420 planes, or null when it carries a pixel buffer.
  const I420Planes *i420() const { return pixelBuffer_ ? nullptr : &i420_; }

 private:
  int width_;
  int height_;
  int64_t timeStampNs_;
  std::shared_ptr<const PixelBuffer> pixelBuffer_;
  I420Planes i420_;
};

}  // namespace farhand
