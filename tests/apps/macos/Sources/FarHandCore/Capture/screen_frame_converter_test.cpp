// The converter's strip-by-strip pass, shared in chunks with its helper threads for large screens, gives
// exactly the frame that scaling the whole image with libyuv and then a whole-frame full-range
// conversion give (libyuv's J420, Cb and Cr interleaved): for sizes whose rows do not fill the last
// strip or chunk, without scaling and at the quality modes' ratios; also when the source arrives
// band by band while the helpers convert, and after a frame given up half read.
#include <gtest/gtest.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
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

TEST(ScreenFrameConverter, EachChunkIsMadeFromTheSourceRowsItWaitsFor) {
  // Each chunk of target rows scaled with libyuv as the converter does, once from the real picture
  // and once with every source row below sourceRowsFor() replaced by another picture: the same rows
  // come out, for every chunk at the quality modes' ratios (box and bilinear) and without scaling.
  const struct {
    int width, height, targetWidth, targetHeight;
  } cases[] = {
      {3840, 2160, 1920, 1080}, {3840, 2160, 2560, 1440}, {3840, 2160, 1280, 720}, {2560, 1440, 1920, 1080},
      {2560, 1600, 1920, 1200}, {3024, 1964, 1920, 1246}, {1920, 1082, 1920, 1082},
  };
  using farhand::ScreenFrameConverter;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.targetWidth) +
                 "x" + std::to_string(c.targetHeight));
    const int stride = c.width * 4, targetStride = c.targetWidth * 4;
    const auto real = picture(stride, c.height, 5);
    const auto other = picture(stride, c.height, 9001);
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(targetStride) * ScreenFrameConverter::kChunkRows);
    std::vector<std::uint8_t> got(expected.size());
    for (int first = 0; first < c.targetHeight; first += ScreenFrameConverter::kChunkRows) {
      const int end = std::min(first + ScreenFrameConverter::kChunkRows, c.targetHeight);
      const int arrived = ScreenFrameConverter::sourceRowsFor(c.height, c.targetHeight, end);
      auto partial = real;
      std::memcpy(partial.data() + static_cast<std::ptrdiff_t>(arrived) * stride,
                  other.data() + static_cast<std::ptrdiff_t>(arrived) * stride,
                  static_cast<std::size_t>(c.height - arrived) * static_cast<std::size_t>(stride));
      const auto scale = [&](const std::vector<std::uint8_t> &source, std::vector<std::uint8_t> &rows) {
        // The clip's rows go where a whole target would hold them: the buffer moved back by `first`.
        auto *base = reinterpret_cast<std::uint8_t *>(reinterpret_cast<std::uintptr_t>(rows.data()) -
                                                      static_cast<std::uintptr_t>(first) * targetStride);
        libyuv::ARGBScaleClip(source.data(), stride, c.width, c.height, base, targetStride, c.targetWidth,
                              c.targetHeight, 0, first, c.targetWidth, end - first, libyuv::kFilterBox);
      };
      if (c.width == c.targetWidth && c.height == c.targetHeight) {
        EXPECT_GE(arrived, end);
        continue;
      }
      scale(real, expected);
      scale(partial, got);
      ASSERT_EQ(std::memcmp(expected.data(), got.data(), static_cast<std::size_t>(targetStride) * (end - first)), 0)
          << "target rows " << first << " to " << end << " made from " << arrived << " source rows";
    }
  }
}

TEST(ScreenFrameConverter, ASourceReadInBandsGivesTheSameFrame) {
  // The source starts as another picture and a writer thread puts the real one in band by band, as
  // the display server does, announcing each band once it is written. Each band ends where a chunk
  // of target rows ends in the source, rounded down, so the chunk's last target row is made from
  // rows of the next band too (with the bilinear ratios); and each band is written from its bottom
  // row up, so the rows just below an announced band are the last to change. A chunk converted
  // before every row it is made from had arrived would likely hold some of the other picture (the
  // rule itself is checked exactly above).
  const struct {
    int width, height, targetWidth, targetHeight;
  } cases[] = {
      {3840, 2160, 1920, 1080},  // 2x box
      {2560, 1440, 1920, 1080},  // bilinear
      {3840, 2160, 1280, 720},   // 3x bilinear
      {1920, 1082, 1920, 1082},  // same size
  };
  farhand::ScreenFrameConverter converter;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.targetWidth) +
                 "x" + std::to_string(c.targetHeight));
    const int stride = c.width * 4;
    const auto real = picture(stride, c.height, 17);
    auto source = picture(stride, c.height, 4242);
    std::vector<int> bandEnds;
    for (int row = farhand::ScreenFrameConverter::kChunkRows; row < c.targetHeight;
         row += farhand::ScreenFrameConverter::kChunkRows) {
      const int end = static_cast<int>(static_cast<std::int64_t>(row) * c.height / c.targetHeight);
      if (bandEnds.empty() || end > bandEnds.back()) bandEnds.push_back(end);
    }
    bandEnds.push_back(c.height);
    PixelBuffer frame(c.targetWidth, c.targetHeight);
    converter.begin(source.data(), stride, c.width, c.height, frame);
    std::thread writer([&] {
      int top = 0;
      for (const int end : bandEnds) {
        for (int row = end - 1; row >= top; --row)
          std::memcpy(source.data() + static_cast<std::ptrdiff_t>(row) * stride,
                      real.data() + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(stride));
        converter.rowsRead(end);
        top = end;
      }
    });
    writer.join();
    converter.finish();
    expectFrame(frame, real, stride, c.width, c.height);
  }
}

TEST(ScreenFrameConverter, AFrameGivenUpHalfReadLeavesTheNextWhole) {
  farhand::ScreenFrameConverter converter;
  const int width = 3840, height = 2160, stride = width * 4;
  auto first = picture(stride, height, 1);
  PixelBuffer target(1920, 1080);
  converter.begin(first.data(), stride, width, height, target);
  converter.rowsRead(height / 3);
  converter.abandon();
  first.assign(first.size(), 0);  // the read's image is written again only after abandon()
  const auto second = picture(stride, height, 2);
  converter.convert(second.data(), stride, width, height, target);
  expectFrame(target, second, stride, width, height);
}

}  // namespace
