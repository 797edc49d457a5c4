/*
 * Copies each decoded frame into three tightly packed planes and reads single pixels back out of
 * them. attach() registers the probe with one track at a time; renderFrame() then brings planar or
 * interleaved chroma into the same layout, so sample() needs only one index calculation. The mutex
 * guards the planes, the size and the frame count, while track_ is used without it.
 */
#include "RemotePixelProbe.h"

#include <algorithm>

#include "FarHandCore/Transport/PixelBuffer.h"
#include "FarHandCore/Transport/VideoFrame.h"

namespace fhsession {

RemotePixelProbe::~RemotePixelProbe() {
  if (track_) track_->removeRenderer(this);
}

void RemotePixelProbe::attach(std::shared_ptr<farhand::RemoteVideoTrack> track) {
  if (track == track_) return;
  // Leaves the old track first, so that two tracks never feed the same planes. A null track just
  // detaches.
  if (track_) track_->removeRenderer(this);
  track_ = std::move(track);
  if (!track_) return;
  track_->setEnabled(true);
  track_->addRenderer(this);
}

void RemotePixelProbe::setSize(int, int) {}

void RemotePixelProbe::renderFrame(const farhand::VideoFrame &frame) {
  const int width = frame.width();
  const int height = frame.height();
  // Chroma has half the resolution, rounded up so an odd edge keeps its sample: a width of 5 gives
  // 3 columns.
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  std::lock_guard lock(mutex_);
  luma_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  cb_.resize(static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight));
  cr_.resize(cb_.size());
  if (const auto *planes = frame.i420()) {
    for (int row = 0; row < height; ++row)
      std::copy_n(planes->dataY + row * planes->strideY, width, luma_.begin() + row * width);
    for (int row = 0; row < chromaHeight; ++row) {
      std::copy_n(planes->dataU + row * planes->strideU, chromaWidth, cb_.begin() + row * chromaWidth);
      std::copy_n(planes->dataV + row * planes->strideV, chromaWidth, cr_.begin() + row * chromaWidth);
    }
  } else if (const auto &buffer = frame.pixelBuffer()) {
    const std::uint8_t *base = buffer->data();
    for (int row = 0; row < height; ++row)
      std::copy_n(base + row * buffer->lumaStride(), width, luma_.begin() + row * width);
    // Cb and Cr alternate here, so column 3 reads bytes 6 and 7 of its row.
    const std::uint8_t *chroma = base + buffer->chromaOffset();
    for (int row = 0; row < chromaHeight; ++row) {
      for (int column = 0; column < chromaWidth; ++column) {
        cb_[row * chromaWidth + column] = chroma[row * buffer->chromaStride() + column * 2];
        cr_[row * chromaWidth + column] = chroma[row * buffer->chromaStride() + column * 2 + 1];
      }
    }
  } else {
    return;
  }
  width_ = width;
  height_ = height;
  frames_ += 1;
}

std::optional<RemotePixelProbe::Sample> RemotePixelProbe::sample(double x, double y) const {
  std::lock_guard lock(mutex_);
  if (frames_ == 0 || width_ < 1 || height_ < 1) return std::nullopt;
  // Clamped because x = 1 would land one past the end: 1920 becomes column 1919.
  const int column = std::clamp(static_cast<int>(x * width_), 0, width_ - 1);
  const int row = std::clamp(static_cast<int>(y * height_), 0, height_ - 1);
  const int chromaWidth = (width_ + 1) / 2;
  // One chroma sample covers 2x2 pixels: at width 1920, column 101 of row 51 reads index 25 * 960
  // + 50 = 24050.
  const std::size_t chroma = static_cast<std::size_t>(row / 2) * chromaWidth + column / 2;
  return Sample{luma_[static_cast<std::size_t>(row) * width_ + column], cb_[chroma], cr_[chroma], width_, height_,
                frames_};
}

}  // namespace fhsession
