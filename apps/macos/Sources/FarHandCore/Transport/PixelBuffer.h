#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace farhand {

// One picture in full-range NV12 ('420f': 8-bit bi-planar Y'CbCr 4:2:0, luma 0-255): a luma plane
// followed by one plane of interleaved Cb, Cr pairs (Cb first), both in one contiguous block so the
// encoder can take the bytes without a copy.
//
// Frame producers fill it (on the main thread or a capture thread of their own) and hand it on as
// std::shared_ptr<PixelBuffer>; from then on it is read-only, and the peer connection may read it on
// a GStreamer streaming thread for as long as it holds its reference. Width and height are at least
// 2; an odd length gets a rounded-up chroma plane. Rows are padded to a 64-byte stride.
class PixelBuffer {
 public:
  // The pixel format's four-character code, '420f'.
  static constexpr uint32_t kPixelFormat = 0x34323066;
  static constexpr int kRowAlignment = 64;

  // A buffer of the given size with undefined contents. Lengths below 2 are raised to 2.
  PixelBuffer(int width, int height);

  PixelBuffer(const PixelBuffer &) = delete;
  PixelBuffer &operator=(const PixelBuffer &) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // Plane 0: `height()` rows of `lumaStride()` bytes, the first `width()` of each row in use.
  uint8_t *lumaData() { return storage_.data(); }
  const uint8_t *lumaData() const { return storage_.data(); }
  int lumaStride() const { return stride_; }

  // Plane 1: `chromaHeight()` rows of `chromaStride()` bytes, 2 x `chromaWidth()` in use.
  uint8_t *chromaData() { return storage_.data() + chromaOffset(); }
  const uint8_t *chromaData() const { return storage_.data() + chromaOffset(); }
  int chromaStride() const { return stride_; }
  int chromaWidth() const { return (width_ + 1) / 2; }
  int chromaHeight() const { return (height_ + 1) / 2; }

  // Both planes as one block: luma at offset 0, chroma at `chromaOffset()`.
  const uint8_t *data() const { return storage_.data(); }
  size_t byteSize() const { return storage_.size(); }
  size_t chromaOffset() const { return static_cast<size_t>(stride_) * static_cast<size_t>(height_); }

 private:
  friend class PixelBufferPool;
  int width_;
  int height_;
  int stride_;
  std::vector<uint8_t> storage_;
};

}  // namespace farhand
