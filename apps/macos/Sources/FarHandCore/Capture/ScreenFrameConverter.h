// Turns a grabbed 32-bit screen image into a full-range NV12 frame of another size.
//
// Scales with libyuv's box filter, converts with the full-range (JPEG) matrix through I420 and
// interleaves Cb and Cr (libyuv's direct ARGB-to-NV12 path is limited range, which would wash out
// the picture once the encoder and the renderer treat it as full range). The conversion goes over
// the source once, a strip of rows at a time, with the Cb and Cr rows of a strip in small scratch
// planes that stay in the cache. Keeps its scratch between calls; one converter per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

class ScreenFrameConverter {
 public:
  // `pixels` holds `height` rows of `stride` bytes, each pixel four bytes B, G, R, x (X11's 24- and
  // 32-bit ZPixmap on a little-endian machine). The picture is scaled to `target`'s size.
  void convert(const std::uint8_t *pixels, int stride, int width, int height, PixelBuffer &target);

 private:
  void convertRows(const std::uint8_t *source, int sourceStride, int width, int height, PixelBuffer &target);

  std::vector<std::uint8_t> scaled_;
  std::vector<std::uint8_t> planeU_;
  std::vector<std::uint8_t> planeV_;
};

}  // namespace farhand
