#include "FarHandCore/Capture/ScreenFrameConverter.h"

#include <algorithm>
#include <cstddef>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

namespace farhand {
namespace {

// Target rows per strip: even, so each chroma row comes from the same two rows as in a whole-frame
// conversion; small, so a strip's scratch stays in the cache.
constexpr int kStripRows = 16;

}  // namespace

ScreenFrameConverter::ScreenFrameConverter() : scratch_(kBands) {}

ScreenFrameConverter::~ScreenFrameConverter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread &thread : helpers_) thread.join();
}

void ScreenFrameConverter::convert(const std::uint8_t *pixels, int stride, int width, int height, PixelBuffer &target) {
  const Source source{pixels, stride, width, height};
  const int rows = target.height();
  if (static_cast<std::int64_t>(width) * height < kBandedPixels || rows < kBands * kStripRows) {
    convertRows(source, target, 0, rows, scratch_[0]);
    return;
  }
  if (helpers_.empty()) startHelpers();
  // Bands of whole strips; the last takes what is left.
  const int strips = (rows + kStripRows - 1) / kStripRows;
  const int bandRows = (strips + kBands - 1) / kBands * kStripRows;
  {
    std::lock_guard lock(mutex_);
    source_ = source;
    target_ = &target;
    bandRows_ = bandRows;
    pending_ = kBands - 1;
    generation_ += 1;
  }
  wake_.notify_all();
  convertRows(source, target, 0, std::min(bandRows, rows), scratch_[0]);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
  target_ = nullptr;
}

void ScreenFrameConverter::startHelpers() {
  for (int band = 1; band < kBands; ++band) helpers_.emplace_back([this, band] { helper(band); });
}

void ScreenFrameConverter::helper(int band) {
  std::uint64_t seen = 0;
  while (true) {
    Source source;
    PixelBuffer *target = nullptr;
    int bandRows = 0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      source = source_;
      target = target_;
      bandRows = bandRows_;
    }
    const int rows = target->height();
    const int first = std::min(band * bandRows, rows);
    convertRows(source, *target, first, std::min(first + bandRows, rows), scratch_[static_cast<std::size_t>(band)]);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = --pending_ == 0;
    }
    if (last) done_.notify_one();
  }
}

// Each strip of target rows is scaled (when the sizes differ) into the strip scratch, converted to
// Y straight into the frame and to Cb and Cr rows in the scratch planes, which are interleaved into
// the frame's chroma rows before the next strip.
void ScreenFrameConverter::convertRows(const Source &source, PixelBuffer &target, int firstRow, int endRow,
                                       Scratch &scratch) {
  const int width = target.width();
  const int height = target.height();
  const bool scaled = source.width != width || source.height != height;
  const int chromaWidth = target.chromaWidth();
  const int scaledStride = width * 4;
  if (scaled) scratch.scaled.resize(static_cast<std::size_t>(scaledStride) * kStripRows);
  scratch.planeU.resize(static_cast<std::size_t>(chromaWidth) * (kStripRows / 2));
  scratch.planeV.resize(scratch.planeU.size());
  for (int row = firstRow; row < endRow; row += kStripRows) {
    const int rows = std::min(kStripRows, endRow - row);
    const std::uint8_t *strip = source.pixels + static_cast<std::ptrdiff_t>(row) * source.stride;
    int stripStride = source.stride;
    if (scaled) {
      // libyuv writes a clipped part of the target where the whole target would hold it, so the
      // address handed over is the scratch moved back by the rows above the strip; only the
      // strip's rows are written.
      const auto base = reinterpret_cast<std::uintptr_t>(scratch.scaled.data()) -
                        static_cast<std::uintptr_t>(row) * static_cast<std::uintptr_t>(scaledStride);
      libyuv::ARGBScaleClip(source.pixels, source.stride, source.width, source.height,
                            reinterpret_cast<std::uint8_t *>(base), scaledStride, width, height, 0, row, width, rows,
                            libyuv::kFilterBox);
      strip = scratch.scaled.data();
      stripStride = scaledStride;
    }
    libyuv::ARGBToJ420(strip, stripStride, target.lumaData() + static_cast<std::ptrdiff_t>(row) * target.lumaStride(),
                       target.lumaStride(), scratch.planeU.data(), chromaWidth, scratch.planeV.data(), chromaWidth,
                       width, rows);
    libyuv::MergeUVPlane(scratch.planeU.data(), chromaWidth, scratch.planeV.data(), chromaWidth,
                         target.chromaData() + static_cast<std::ptrdiff_t>(row / 2) * target.chromaStride(),
                         target.chromaStride(), chromaWidth, (rows + 1) / 2);
  }
}

}  // namespace farhand
