#include "FarHandCore/Capture/ScreenFrameConverter.h"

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
  const int chromaWidth = target.chromaWidth();
  const int chromaHeight = target.chromaHeight();
  planeU_.resize(static_cast<std::size_t>(chromaWidth) * chromaHeight);
  planeV_.resize(planeU_.size());
  libyuv::ARGBToJ420(source, sourceStride, target.lumaData(), target.lumaStride(), planeU_.data(), chromaWidth,
                     planeV_.data(), chromaWidth, targetWidth, targetHeight);
  libyuv::MergeUVPlane(planeU_.data(), chromaWidth, planeV_.data(), chromaWidth, target.chromaData(),
                       target.chromaStride(), chromaWidth, chromaHeight);
}

}  // namespace farhand
