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
// A large source (a screen of 1920x1080 or more) is cut into chunks of strips that the caller and
// helper threads of the converter take one after another until none is left; the caller then waits
// for the chunks still being worked on: the same work, done sooner. A helper that wakes late (after
// a still screen a sleeping thread can take milliseconds) finds the work done by the others rather
// than holding the frame up with a fixed share (after 2.5 s still, at 3840x2160: p95 3.1 ms against
// 8.3 with four fixed bands). The helpers start with the first such frame and stop with the
// converter.
//
// A frame can also be converted while its source is still being read from the top (the grab in
// bands): begin() with the source's place, rowsRead() as rows arrive, then finish() or, when the
// read failed, abandon(). The helpers take a chunk only once every source row it is made from has
// arrived, so they convert the top of a large screen while the display server copies the rest;
// the result is the same frame. Keeps its scratch between calls; one converter per thread (the
// caller's), which works on one frame at a time.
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
  // Threads that convert a large source: the caller and kThreads - 1 helpers.
  static constexpr int kThreads = 4;
  // Target rows per strip: even, so each chroma row comes from the same two rows as in a
  // whole-frame conversion; small, so a strip's scratch stays in the cache.
  static constexpr int kStripRows = 16;
  // Strips per chunk: about 17 chunks of a 1080-row frame.
  static constexpr int kChunkStrips = 4;
  static constexpr int kChunkRows = kChunkStrips * kStripRows;
  // Sources of at least this many pixels are cut into chunks.
  static constexpr std::int64_t kChunkedPixels = 1920LL * 1080;
  // Parts such a source is read in: the helpers convert the first two while the rest is copied.
  // More parts cost the display server more requests than they save here (3840x2160: 2.7 ms from
  // the read's start to the converted frame in three parts, against 3.0 in one and 2.9 in six).
  static constexpr int kReadBands = 3;

  ScreenFrameConverter();
  ~ScreenFrameConverter();
  ScreenFrameConverter(const ScreenFrameConverter &) = delete;
  ScreenFrameConverter &operator=(const ScreenFrameConverter &) = delete;

  // `pixels` holds `height` rows of `stride` bytes, each pixel four bytes B, G, R, x (X11's 24- and
  // 32-bit ZPixmap on a little-endian machine). The picture is scaled to `target`'s size.
  void convert(const std::uint8_t *pixels, int stride, int width, int height, PixelBuffer &target);

  // The same conversion while the source arrives: begin() with the source's place (none of its rows
  // read yet), rowsRead() each time more rows from the top hold the picture, then finish() once all
  // do, which returns when `target` holds the frame; or abandon(), which returns once no helper
  // reads the source any more, and leaves `target` unfinished. The source and target stay in place
  // until then. The helpers convert what has arrived in the meantime; a small source is converted
  // whole in finish().
  void begin(const std::uint8_t *pixels, int stride, int width, int height, PixelBuffer &target);
  void rowsRead(int rows);
  void finish();
  void abandon();

  // How many parts a source of this size is best read in for begin(): more than one only where
  // helpers convert it.
  static int readBands(int width, int height);
  // How many source rows (from the top) the first `targetRows` rows of a `targetHeight`-row frame
  // are made from, scaled from `sourceHeight` rows: the rows the box covers, and for the ratios
  // where libyuv scales bilinearly the row below the last.
  static int sourceRowsFor(int sourceHeight, int targetHeight, int targetRows);

 private:
  struct Source {
    const std::uint8_t *pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
  };
  // The scratch of one thread.
  struct Scratch {
    std::vector<std::uint8_t> scaled;
    std::vector<std::uint8_t> planeU;
    std::vector<std::uint8_t> planeV;
  };

  // Target rows [firstRow, endRow) (firstRow even) into `target`.
  static void convertRows(const Source &source, PixelBuffer &target, int firstRow, int endRow, Scratch &scratch);
  static bool chunked(const Source &source, const PixelBuffer &target);
  void startHelpers();
  void helper(int index);
  // Takes and converts chunks of the frame of `generation` until none is left (or another frame
  // has begun: a helper that woke too late for this one).
  void convertChunks(std::uint64_t generation, Scratch &scratch);

  std::vector<Scratch> scratch_;  // one per thread, the caller's first

  // The frame being converted: set by convert() under mutex_, chunks taken and counted under it.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;  // counts chunked frames
  bool stopping_ = false;
  Source source_;
  PixelBuffer *target_ = nullptr;
  bool chunked_ = false;  // the frame begun is cut into chunks
  int sourceRows_ = 0;    // source rows read so far
  int chunks_ = 0;
  int nextChunk_ = 0;   // the next chunk nobody has taken
  int chunksDone_ = 0;  // chunks converted
  std::vector<std::thread> helpers_;
};

}  // namespace farhand
