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

ScreenFrameConverter::ScreenFrameConverter() : scratch_(kThreads) {}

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
  if (static_cast<std::int64_t>(width) * height < kChunkedPixels || rows < kThreads * kStripRows) {
    convertRows(source, target, 0, rows, scratch_[0]);
    return;
  }
  if (helpers_.empty()) startHelpers();
  const int strips = (rows + kStripRows - 1) / kStripRows;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    source_ = source;
    target_ = &target;
    chunks_ = (strips + kChunkStrips - 1) / kChunkStrips;
    nextChunk_ = 0;
    chunksDone_ = 0;
    generation = ++generation_;
  }
  wake_.notify_all();
  convertChunks(generation, scratch_[0]);
  std::unique_lock lock(mutex_);
  // Only chunks already taken can be outstanding; the next frame cannot begin before they are done.
  done_.wait(lock, [this] { return chunksDone_ == chunks_; });
  target_ = nullptr;
}

void ScreenFrameConverter::startHelpers() {
  for (int index = 1; index < kThreads; ++index) helpers_.emplace_back([this, index] { helper(index); });
}

void ScreenFrameConverter::helper(int index) {
  std::uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    convertChunks(seen, scratch_[static_cast<std::size_t>(index)]);
  }
}

void ScreenFrameConverter::convertChunks(std::uint64_t generation, Scratch &scratch) {
  constexpr int chunkRows = kChunkStrips * kStripRows;
  while (true) {
    Source source;
    PixelBuffer *target = nullptr;
    int chunk = 0;
    {
      std::lock_guard lock(mutex_);
      if (generation_ != generation || nextChunk_ >= chunks_) return;
      chunk = nextChunk_++;
      source = source_;
      target = target_;
    }
    const int rows = target->height();
    const int first = std::min(chunk * chunkRows, rows);
    convertRows(source, *target, first, std::min(first + chunkRows, rows), scratch);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = ++chunksDone_ == chunks_;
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
