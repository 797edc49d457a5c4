// The converter's strip-by-strip pass gives exactly the frame a whole-frame full-range conversion
// gives (libyuv's J420, Cb and Cr interleaved), for sizes whose rows do not fill the last strip.
#include <gtest/gtest.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FarHandCore/Capture/ScreenFrameConverter.h"

namespace {

using farhand::PixelBuffer;

TEST(ScreenFrameConverter, StripsGiveTheWholeFrameConversion) {
  const struct {
    int width, height;
  } sizes[] = {{1920, 1080}, {64, 17}, {34, 33}, {2, 1}, {30, 16}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const int stride = size.width * 4 + 12;  // rows padded, as an X image's may be
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * size.height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));

    PixelBuffer frame(size.width, size.height);
    farhand::ScreenFrameConverter converter;
    converter.convert(pixels.data(), stride, size.width, size.height, frame);

    PixelBuffer expected(size.width, size.height);
    std::vector<std::uint8_t> u(static_cast<std::size_t>(expected.chromaWidth()) * expected.chromaHeight());
    std::vector<std::uint8_t> v(u.size());
    libyuv::ARGBToJ420(pixels.data(), stride, expected.lumaData(), expected.lumaStride(), u.data(),
                       expected.chromaWidth(), v.data(), expected.chromaWidth(), size.width, size.height);
    libyuv::MergeUVPlane(u.data(), expected.chromaWidth(), v.data(), expected.chromaWidth(), expected.chromaData(),
                         expected.chromaStride(), expected.chromaWidth(), expected.chromaHeight());
    for (int row = 0; row < size.height; ++row)
      ASSERT_EQ(std::memcmp(frame.lumaData() + row * frame.lumaStride(),
                            expected.lumaData() + row * expected.lumaStride(), size.width),
                0)
          << "luma row " << row;
    for (int row = 0; row < expected.chromaHeight(); ++row)
      ASSERT_EQ(std::memcmp(frame.chromaData() + row * frame.chromaStride(),
                            expected.chromaData() + row * expected.chromaStride(), 2 * expected.chromaWidth()),
                0)
          << "chroma row " << row;
  }
}

}  // namespace
