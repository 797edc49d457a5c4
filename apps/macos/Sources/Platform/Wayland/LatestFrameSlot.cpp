/*
 * Keeps one frame under a mutex for a writer and readers on different threads. publish()
 * overwrites the pixels and raises the sequence number, end() sets a flag that is never cleared,
 * and both then wake the sleepers in waitForFrame(). A reader passes the number it last saw, so a
 * frame that came before the wait is noticed at once. copy() returns the number that belongs to
 * the pixels it copied, since both are read under one lock.
 */
#include "Platform/Wayland/LatestFrameSlot.h"

#include <algorithm>
#include <cstring>

namespace farhand::platform {

bool LatestFrameSlot::publish(const std::uint8_t *pixels, int stride, int width, int height) {
  if (pixels == nullptr || width < 1 || height < 1 || stride < width * 4) return false;
  std::unique_lock lock(mutex_);
  const bool resized = width != width_ || height != height_;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  pixels_.resize(row * static_cast<std::size_t>(height));
  // Drops the source's row padding: at width 3 and stride 16, 12 bytes are copied and 4 skipped
  // per row.
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels_.data() + row * static_cast<std::size_t>(y),
                pixels + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
  }
  width_ = width;
  height_ = height;
  sequence_ += 1;
  lock.unlock();
  changed_.notify_all();
  return resized;
}

void LatestFrameSlot::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

LatestFrameSlot::Progress LatestFrameSlot::waitForFrame(std::uint64_t seenSequence, bool endSeen,
                                                        std::optional<std::chrono::steady_clock::time_point> deadline,
                                                        const std::function<bool()> &interrupted) const {
  std::unique_lock lock(mutex_);
  // Checked before the first sleep and after each wake, so spurious wakes and a deadline already
  // past are handled; the result is read under the same lock.
  const auto done = [&] { return sequence_ != seenSequence || (ended_ && !endSeen) || interrupted(); };
  if (deadline) {
    changed_.wait_until(lock, *deadline, done);
  } else {
    changed_.wait(lock, done);
  }
  return Progress{sequence_, ended_};
}

void LatestFrameSlot::wakeWaiters() const {
  // Taking the lock orders the waker's flag before a waiter's next look at it.
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

bool LatestFrameSlot::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::optional<LatestFrameSlot::Size> LatestFrameSlot::size() const {
  std::lock_guard lock(mutex_);
  // Until a frame is stored there is no size; after the end the last one is still reported.
  if (sequence_ == 0) return std::nullopt;
  return Size{width_, height_};
}

std::uint64_t LatestFrameSlot::sequence() const {
  std::lock_guard lock(mutex_);
  return sequence_;
}

std::optional<std::uint64_t> LatestFrameSlot::copy(const CaptureArea &area, std::vector<std::uint8_t> &out) const {
  std::lock_guard lock(mutex_);
  if (ended_ || area.width < 1 || area.height < 1) return std::nullopt;
  const std::size_t row = static_cast<std::size_t>(area.width) * 4;
  // Clearing the whole output first makes the parts outside the frame black without separate
  // handling.
  out.assign(row * static_cast<std::size_t>(area.height), 0);
  // The part of the area inside the frame.
  const int left = std::max(area.x, 0);
  const int top = std::max(area.y, 0);
  const int right = std::min(area.x + area.width, width_);
  const int bottom = std::min(area.y + area.height, height_);
  if (sequence_ == 0 || right <= left || bottom <= top) return sequence_;
  const std::size_t sourceRow = static_cast<std::size_t>(width_) * 4;
  const std::size_t span = static_cast<std::size_t>(right - left) * 4;
  for (int y = top; y < bottom; ++y) {
    // With area.x = -2, area.width = 4 and a wide enough frame, left is 0 and right is 2: two
    // pixels land 8 bytes into each output row.
    std::memcpy(out.data() + row * static_cast<std::size_t>(y - area.y) + static_cast<std::size_t>(left - area.x) * 4,
                pixels_.data() + sourceRow * static_cast<std::size_t>(y) + static_cast<std::size_t>(left) * 4, span);
  }
  return sequence_;
}

}  // namespace farhand::platform
