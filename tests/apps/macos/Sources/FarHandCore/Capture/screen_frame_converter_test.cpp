// The converter's strip-by-strip pass, shared in chunks with its helper threads for large screens, gives
// exactly the frame that scaling the whole image with libyuv and then a whole-frame full-range
// conversion give (libyuv's J420, Cb and Cr interleaved): for sizes whose rows do not fill the last
// strip or chunk, without scaling and at the quality modes' ratios.
#include <gtest/gtest.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FarHandCore/Capture/ScreenFrameConverter.h"

namespace {

using farhand::PixelBuffer;

std::vector<std::uint8_t> picture(int stride, int height, unsigned seed) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 7));
  return pixels;
}

void expectFrame(const PixelBuffer &frame, const std::vector<std::uint8_t> &pixels, int stride, int width, int height) {
  std::vector<std::uint8_t> scaled;
  const std::uint8_t *source = pixels.data();
  int sourceStride = stride;
  if (width != frame.width() || height != frame.height()) {
    scaled.resize(static_cast<std::size_t>(frame.width()) * 4 * frame.height());
    libyuv::ARGBScale(pixels.data(), stride, width, height, scaled.data(), frame.width() * 4, frame.width(),
                      frame.height(), libyuv::kFilterBox);
    source = scaled.data();
    sourceStride = frame.width() * 4;
  }
  PixelBuffer expected(frame.width(), frame.height());
  std::vector<std::uint8_t> u(static_cast<std::size_t>(expected.chromaWidth()) * expected.chromaHeight());
  std::vector<std::uint8_t> v(u.size());
  libyuv::ARGBToJ420(source, sourceStride, expected.lumaData(), expected.lumaStride(), u.data(),
                     expected.chromaWidth(), v.data(), expected.chromaWidth(), frame.width(), frame.height());
  libyuv::MergeUVPlane(u.data(), expected.chromaWidth(), v.data(), expected.chromaWidth(), expected.chromaData(),
                       expected.chromaStride(), expected.chromaWidth(), expected.chromaHeight());
  for (int row = 0; row < frame.height(); ++row)
    ASSERT_EQ(std::memcmp(frame.lumaData() + row * frame.lumaStride(), expected.lumaData() + row * expected.lumaStride(),
                          frame.width()),
              0)
        << "luma row " << row;
  for (int row = 0; row < expected.chromaHeight(); ++row)
    ASSERT_EQ(std::memcmp(frame.chromaData() + row * frame.chromaStride(),
                          expected.chromaData() + row * expected.chromaStride(), 2 * expected.chromaWidth()),
              0)
        << "chroma row " << row;
}

TEST(ScreenFrameConverter, GivesTheWholeFrameScalingAndConversion) {
  const struct {
    int width, height, targetWidth, targetHeight;
  } cases[] = {
      // Same size: small, odd, a part-filled last strip, and large enough to be cut into chunks.
      {64, 17, 64, 17},
      {34, 33, 34, 33},
      {2, 1, 2, 1},
      {30, 16, 30, 16},
      {1920, 1080, 1920, 1080},
      {1920, 1082, 1920, 1082},
      // The quality modes' caps: 2x box, bilinear ratios, and a height that leaves a short last chunk.
      {3840, 2160, 1920, 1080},
      {3840, 2160, 2560, 1440},
      {3840, 2160, 1280, 720},
      {2560, 1440, 1920, 1080},
      {2560, 1600, 1920, 1200},
      {3024, 1964, 1920, 1246},
      {1440, 900, 1280, 800},
  };
  farhand::ScreenFrameConverter converter;  // one converter across sizes, as the grab thread keeps it
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.targetWidth) +
                 "x" + std::to_string(c.targetHeight));
    const int stride = c.width * 4 + 12;  // rows padded, as an X image's may be
    const auto pixels = picture(stride, c.height, static_cast<unsigned>(c.width + c.targetHeight));
    PixelBuffer frame(c.targetWidth, c.targetHeight);
    converter.convert(pixels.data(), stride, c.width, c.height, frame);
    expectFrame(frame, pixels, stride, c.width, c.height);
  }
}

TEST(ScreenFrameConverter, ChunkedFramesFollowEachOther) {
  // Frame after frame through the helpers: each one whole, none mixed with the one before.
  farhand::ScreenFrameConverter converter;
  const int width = 3840, height = 2160, stride = width * 4;
  for (unsigned frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const auto pixels = picture(stride, height, frame * 7919);
    PixelBuffer target(1920, 1080);
    converter.convert(pixels.data(), stride, width, height, target);
    expectFrame(target, pixels, stride, width, height);
  }
}

}  // namespace
