/*
 * Converts one screen image at a time into a Y plus interleaved CbCr frame, either whole on the
 * calling thread or in chunks shared with helper threads. begin() publishes the frame under
 * mutex_, rowsRead() raises the count of usable source rows, and finish() or abandon() closes the
 * frame, in that order. Caller and helpers meet in convertChunks(), which hands out chunk numbers
 * under the lock and converts outside it. wake_ announces new frames, rows and shutdown; done_
 * tells the caller that the last taken chunk is finished.
 */
#include "FarHandCore/Capture/ScreenFrameConverter.h"

#include <algorithm>
#include <cstddef>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

namespace farhand {
// Sized once for all threads, so a helper can use its own entry without the lock.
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
  begin(pixels, stride, width, height, target);
  finish();
}

// Looks at the source alone, so a large source with a very low target is still read in bands, and
// finish() then converts it whole.
int ScreenFrameConverter::readBands(int width, int height) {
  return static_cast<std::int64_t>(width) * height < kChunkedPixels ? 1 : kReadBands;
}

bool ScreenFrameConverter::chunked(const Source &source, const PixelBuffer &target) {
  return static_cast<std::int64_t>(source.width) * source.height >= kChunkedPixels &&
         target.height() >= kThreads * kStripRows;
}

// Rounds the covered rows up and adds one for the bilinear case. For 2160 rows scaled to 1080, the
// first 64 target rows give 128 + 1 = 129; all 1080 give 2161, held to 2160.
int ScreenFrameConverter::sourceRowsFor(int sourceHeight, int targetHeight, int targetRows) {
  const std::int64_t covered = (static_cast<std::int64_t>(targetRows) * sourceHeight + targetHeight - 1) / targetHeight;
  return static_cast<int>(std::min<std::int64_t>(sourceHeight, covered + 1));
}

void ScreenFrameConverter::begin(const std::uint8_t *pixels, int stride, int width, int height, PixelBuffer &target) {
  const Source source{pixels, stride, width, height};
  const bool cut = chunked(source, target);
  if (cut && helpers_.empty()) startHelpers();
  {
    std::lock_guard lock(mutex_);
    source_ = source;
    target_ = &target;
    chunked_ = cut;
    sourceRows_ = 0;
    // Both divisions round up: 1080 rows make 68 strips and 17 chunks. An uncut frame gets 0
    // chunks, so a helper waking late from an earlier frame finds nothing to take.
    const int strips = (target.height() + kStripRows - 1) / kStripRows;
    chunks_ = cut ? (strips + kChunkStrips - 1) / kChunkStrips : 0;
    nextChunk_ = 0;
    chunksDone_ = 0;
    if (cut) ++generation_;
  }
  if (cut) wake_.notify_all();
}

void ScreenFrameConverter::rowsRead(int rows) {
  {
    std::lock_guard lock(mutex_);
    // The row count only rises within a frame; a repeated or smaller value wakes nobody.
    if (!chunked_ || rows <= sourceRows_) return;
    sourceRows_ = rows;
  }
  wake_.notify_all();
}

void ScreenFrameConverter::finish() {
  std::unique_lock lock(mutex_);
  // With every row counted as read, no remaining chunk has to wait, so the caller cannot block on
  // rows in convertChunks().
  sourceRows_ = source_.height;
  if (!chunked_) {
    const Source source = source_;
    PixelBuffer &target = *target_;
    target_ = nullptr;
    lock.unlock();
    convertRows(source, target, 0, target.height(), scratch_[0]);
    return;
  }
  const std::uint64_t generation = generation_;
  lock.unlock();
  wake_.notify_all();
  convertChunks(generation, scratch_[0]);
  lock.lock();
  // Only chunks already taken can be outstanding; the next frame cannot begin before they are done.
  done_.wait(lock, [this] { return chunksDone_ == chunks_; });
  target_ = nullptr;
}

void ScreenFrameConverter::abandon() {
  std::unique_lock lock(mutex_);
  // No chunk is taken from now on; those being converted still read the source.
  chunks_ = nextChunk_;
  lock.unlock();
  // Wakes helpers waiting for rows that will no longer come; they see no chunk left and return.
  wake_.notify_all();
  lock.lock();
  done_.wait(lock, [this] { return chunksDone_ == chunks_; });
  target_ = nullptr;
}

void ScreenFrameConverter::startHelpers() {
  for (int index = 1; index < kThreads; ++index) helpers_.emplace_back([this, index] { helper(index); });
}

void ScreenFrameConverter::helper(int index) {
  // Matches the initial generation_, so a helper that starts only after begin() has raised it to 1
  // still joins that first frame.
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
  while (true) {
    Source source;
    PixelBuffer *target = nullptr;
    int chunk = 0;
    {
      std::unique_lock lock(mutex_);
      // The next chunk, once the rows it is made from have arrived.
      const auto ready = [&] {
        // The order of the tests matters: target_ is null once a frame is closed, and the chunk
        // count, checked first, keeps it from being dereferenced then.
        return stopping_ || generation_ != generation || nextChunk_ >= chunks_ ||
               sourceRowsFor(source_.height, target_->height(),
                             std::min((nextChunk_ + 1) * kChunkRows, target_->height())) <= sourceRows_;
      };
      wake_.wait(lock, ready);
      if (stopping_ || generation_ != generation || nextChunk_ >= chunks_) return;
      chunk = nextChunk_++;
      // Copied under the lock for use outside it; both stay valid because finish() and abandon()
      // wait until this chunk is counted as done.
      source = source_;
      target = target_;
    }
    const int rows = target->height();
    // Chunks cover separate target rows, so threads write without locking. In a 1080-row frame
    // chunk 16 covers rows 1024 to 1079.
    const int first = std::min(chunk * kChunkRows, rows);
    convertRows(source, *target, first, std::min(first + kChunkRows, rows), scratch);
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      last = ++chunksDone_ == chunks_;
    }
    // One wake-up is enough, as only the caller waits on done_.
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
    // firstRow and the strip height are even, so row / 2 is exact. Rounding up gives an odd last
    // strip its final chroma row: 7 rows yield 4.
    libyuv::MergeUVPlane(scratch.planeU.data(), chromaWidth, scratch.planeV.data(), chromaWidth,
                         target.chromaData() + static_cast<std::ptrdiff_t>(row / 2) * target.chromaStride(),
                         target.chromaStride(), chromaWidth, (rows + 1) / 2);
  }
}

}  // namespace farhand
