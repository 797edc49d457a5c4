// Turns a grabbed 32-bit screen image into a full-range NV12 frame of another size.
//
// Scales with libyuv's box filter (bilinear where libyuv has no box filter for the ratio), converts
// with the full-range (JPEG) matrix through I420 and interleaves Cb and Cr (libyuv's direct
// ARGB-to-NV12 path is limited range, which would wash out the picture once the encoder and the
// renderer treat it as full range). The work goes over the frame once, a strip of target rows at a
// time: the strip is scaled into a small 32-bit scratch, converted to Y straight into the frame and
// to Cb and Cr rows in small scratch planes, all of which stay in the cache, so no scaled copy of
// the whole screen is ever written. The result is byte for byte that of scaling the whole image
// and then converting it.
//
// A large source (a screen of 1920x1080 or more) is cut into bands of strips that helper threads of
// the converter work on beside the caller, who waits for all of them: the same work, done sooner.
// The helpers start with the first such frame and stop with the converter. Keeps its scratch
// between calls; one converter per thread (the caller's), which calls convert() one frame at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

class ScreenFrameConverter {
 public:
  // Bands a large source is cut into (the caller works on one, helpers on the rest).
  static constexpr int kBands = 4;
  // Sources of at least this many pixels are cut into bands.
  static constexpr std::int64_t kBandedPixels = 1920LL * 1080;

  ScreenFrameConverter();
  ~ScreenFrameConverter();
  ScreenFrameConverter(const ScreenFrameConverter &) = delete;
  ScreenFrameConverter &operator=(const ScreenFrameConverter &) = delete;

  // `pixels` holds `height` rows of `stride` bytes, each pixel four bytes B, G, R, x (X11's 24- and
  // 32-bit ZPixmap on a little-endian machine). The picture is scaled to `target`'s size.
  void convert(const std::uint8_t *pixels, int stride, int width, int height, PixelBuffer &target);

 private:
  struct Source {
    const std::uint8_t *pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
  };
  // The scratch of one band.
  struct Scratch {
    std::vector<std::uint8_t> scaled;
    std::vector<std::uint8_t> planeU;
    std::vector<std::uint8_t> planeV;
  };

  // Target rows [firstRow, endRow) (firstRow even) into `target`.
  static void convertRows(const Source &source, PixelBuffer &target, int firstRow, int endRow, Scratch &scratch);
  void startHelpers();
  void helper(int band);

  std::vector<Scratch> scratch_;  // one per band

  // What the helpers work on: set by convert() under mutex_, read by the helpers once woken.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;  // counts banded frames
  int pending_ = 0;               // helpers still at work on the current frame
  bool stopping_ = false;
  Source source_;
  PixelBuffer *target_ = nullptr;
  int bandRows_ = 0;
  std::vector<std::thread> helpers_;
};

}  // namespace farhand
