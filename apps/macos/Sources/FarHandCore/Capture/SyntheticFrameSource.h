// A moving grey test picture that stands in for the screen: needs no display and no permission.
//
// Frame n: every luma row y is 40 + ((3n + y) mod 128), crossed by a white (235) bar 60 pixels wide
// starting at column (11n) mod width and cut off at the right edge; the chroma plane is 128
// throughout. Time stamps count from construction. The size is rounded down to even lengths, at
// least 2 (1921 gives 1920). Main thread only, like every VideoFrameProducer; the frame timer is a
// precise Qt timer owned by the source, so nothing outlives it.
#pragma once

#include <QTimer>
#include <chrono>
#include <memory>
#include <utility>

#include "FarHandCore/Capture/VideoFrameProducer.h"
#include "FarHandCore/Transport/PixelBufferPool.h"

namespace farhand {

class SyntheticFrameSource : public VideoFrameProducer {
  Q_OBJECT

 public:
  // The size parsed from the text "1920x1200": always 1920 × 1200.
  static std::pair<int, int> defaultSize();
  // A "WIDTHxHEIGHT" text as the test picture reads it: lower-cased, cut at "x" with empty pieces
  // dropped, each piece a decimal integer with an optional sign (others skipped); exactly two
  // integers of at least 1, else 1920 × 1200.
  static std::pair<int, int> parseSize(std::string_view text);

  SyntheticFrameSource(int width, int height, int fps, QObject *parent = nullptr);
  explicit SyntheticFrameSource(QObject *parent = nullptr);

  OptionalError<CaptureFailure> start() override;
  void stop() override;
  // A rate above 0 other than the current one is stored, and restarts the timer while running (the
  // next frame follows at once).
  void setTargetFPS(int fps) override;
  bool isRunning() const override { return running_; }

  int width() const { return width_; }
  int height() const { return height_; }
  int fps() const { return fps_; }
  std::int64_t generatedFrames() const { return generatedFrames_; }

  // Draws frame number `n` of the test picture into `buffer` (any size).
  static void draw(PixelBuffer &buffer, std::int64_t n);

 private:
  void schedule();
  void emitFrame();

  int width_;
  int height_;
  int fps_;
  bool running_ = false;
  std::int64_t generatedFrames_ = 0;
  std::unique_ptr<PixelBufferPool> pool_;
  QTimer timer_;
  std::chrono::steady_clock::time_point startTime_;
};

}  // namespace farhand
