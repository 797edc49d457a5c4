#include "FarHandCore/Capture/SyntheticFrameSource.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {
namespace {

// Even, toward zero; 2 at least (odd sizes go down here, unlike the encode size).
int roundedDownToEven(int length) {
  const int even = length - length % 2;
  return even <= 2 ? 2 : even;
}

// The frame pool only needs to cover the frames still held downstream.
constexpr std::size_t kIdleBuffers = 4;

}  // namespace

std::pair<int, int> SyntheticFrameSource::defaultSize() { return parseSize("1920x1200"); }

std::pair<int, int> SyntheticFrameSource::parseSize(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<long long> numbers;
  std::size_t start = 0;
  while (start <= lowered.size()) {
    std::size_t end = lowered.find('x', start);
    if (end == std::string::npos) end = lowered.size();
    std::string_view piece = std::string_view(lowered).substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (piece.front() == '+') piece.remove_prefix(1);
    long long value = 0;
    const auto [last, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error == std::errc() && last == piece.data() + piece.size() && !piece.empty() && piece.front() != '+') {
      numbers.push_back(value);
    }
  }
  if (numbers.size() == 2 && numbers[0] >= 1 && numbers[1] >= 1 && numbers[0] <= 1 << 30 && numbers[1] <= 1 << 30) {
    return {static_cast<int>(numbers[0]), static_cast<int>(numbers[1])};
  }
  return {1920, 1200};
}

SyntheticFrameSource::SyntheticFrameSource(int width, int height, int fps, QObject *parent)
    : VideoFrameProducer(parent),
      width_(roundedDownToEven(width)),
      height_(roundedDownToEven(height)),
      fps_(fps),
      startTime_(std::chrono::steady_clock::now()) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &SyntheticFrameSource::emitFrame);
}

SyntheticFrameSource::SyntheticFrameSource(QObject *parent)
    : SyntheticFrameSource(defaultSize().first, defaultSize().second, 30, parent) {}

OptionalError<CaptureFailure> SyntheticFrameSource::start() {
  MainThreadCheck::require();
  if (running_) return std::nullopt;
  // Allocation is the pool's only failure here, and it ends the process like any other.
  pool_ = std::make_unique<PixelBufferPool>(width_, height_, kIdleBuffers);
  running_ = true;
  if (onSizeChange) onSizeChange(width_, height_, 1.0);
  schedule();
  return std::nullopt;
}

void SyntheticFrameSource::stop() {
  MainThreadCheck::require();
  timer_.stop();
  running_ = false;
}

void SyntheticFrameSource::setTargetFPS(int fps) {
  if (fps <= 0 || fps == fps_) return;
  fps_ = fps;
  if (running_) schedule();
}

void SyntheticFrameSource::schedule() {
  timer_.stop();
  // The period is 1/fps s, to the millisecond Qt timers offer (33 ms at 30 fps).
  timer_.start(std::max(1, static_cast<int>(1000.0 / fps_)));
  // The first deadline is now: the first frame follows at once, on the next turn of the loop (a
  // same-thread deferral, main thread, on this source).
  QMetaObject::invokeMethod(this, &SyntheticFrameSource::emitFrame, Qt::QueuedConnection);
}

void SyntheticFrameSource::draw(PixelBuffer &buffer, std::int64_t n) {
  const int width = buffer.width();
  const int x0 = static_cast<int>((11 * n) % width);
  const int bar = std::min(60, width - x0);
  for (int y = 0; y < buffer.height(); ++y) {
    std::uint8_t *row = buffer.lumaData() + static_cast<std::ptrdiff_t>(y) * buffer.lumaStride();
    std::memset(row, 40 + static_cast<int>((3 * n + y) % 128), static_cast<std::size_t>(width));
    std::memset(row + x0, 235, static_cast<std::size_t>(bar));
  }
  std::memset(buffer.chromaData(), 128, static_cast<std::size_t>(buffer.chromaStride()) * buffer.chromaHeight());
}

void SyntheticFrameSource::emitFrame() {
  if (!running_ || !pool_) return;
  std::shared_ptr<PixelBuffer> buffer = pool_->take();
  draw(*buffer, generatedFrames_);
  generatedFrames_ += 1;
  const auto elapsed = std::chrono::steady_clock::now() - startTime_;
  const std::int64_t timeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (onFrame) onFrame(std::move(buffer), timeNs);
}

}  // namespace farhand
