#include "FarHandCore/Capture/ScreenFrameConverter.h"

#include <algorithm>
#include <cstddef>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

namespace farhand {

void ScreenFrameConverter::convert(const std::uint8_t *pixels, int stride, int width, int height, PixelBuffer &target) {
  const int targetWidth = target.width();
  const int targetHeight = target.height();
  const std::uint8_t *source = pixels;
  int sourceStride = stride;
  if (width != targetWidth || height != targetHeight) {
    scaled_.resize(static_cast<std::size_t>(targetWidth) * 4 * targetHeight);
    libyuv::ARGBScale(pixels, stride, width, height, scaled_.data(), targetWidth * 4, targetWidth, targetHeight,
                      libyuv::kFilterBox);
    source = scaled_.data();
    sourceStride = targetWidth * 4;
  }
  convertRows(source, sourceStride, targetWidth, targetHeight, target);
}

// One pass over the source: each strip of rows is converted to Y (straight into the frame) and to
// Cb and Cr rows in small scratch planes that stay in the cache, which are interleaved into the
// frame's chroma rows before the next strip. Strips have an even number of rows, so each chroma
// row comes from the same two source rows as in a whole-frame conversion.
void ScreenFrameConverter::convertRows(const std::uint8_t *source, int sourceStride, int width, int height,
                                       PixelBuffer &target) {
  constexpr int stripRows = 16;
  const int chromaWidth = target.chromaWidth();
  planeU_.resize(static_cast<std::size_t>(chromaWidth) * (stripRows / 2));
  planeV_.resize(planeU_.size());
  for (int row = 0; row < height; row += stripRows) {
    const int rows = std::min(stripRows, height - row);
    const int chromaRow = row / 2;
    const int chromaRows = (rows + 1) / 2;
    libyuv::ARGBToJ420(source + static_cast<std::ptrdiff_t>(row) * sourceStride, sourceStride,
                       target.lumaData() + static_cast<std::ptrdiff_t>(row) * target.lumaStride(), target.lumaStride(),
                       planeU_.data(), chromaWidth, planeV_.data(), chromaWidth, width, rows);
    libyuv::MergeUVPlane(planeU_.data(), chromaWidth, planeV_.data(), chromaWidth,
                         target.chromaData() + static_cast<std::ptrdiff_t>(chromaRow) * target.chromaStride(),
                         target.chromaStride(), chromaWidth, chromaRows);
  }
}

}  // namespace farhand
