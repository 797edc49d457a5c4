#include "FarHandCore/Capture/ScreenGrabLoop.h"

#include <algorithm>
#include <chrono>
#include <variant>

namespace farhand {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailedGrabsBeforeGivingUp = 5;

std::chrono::nanoseconds periodOf(int fps) { return std::chrono::nanoseconds(1'000'000'000LL / std::max(fps, 1)); }

}  // namespace

ScreenGrabLoop::ScreenGrabLoop(std::unique_ptr<platform::ScreenGrabber> grabber, Settings settings, GrabCallback onGrab,
                               FailureCallback onFailure)
    : grabber_(std::move(grabber)),
      onGrab_(std::move(onGrab)),
      onFailure_(std::move(onFailure)),
      settings_(settings),
      thread_([this] { run(); }) {}

ScreenGrabLoop::~ScreenGrabLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ScreenGrabLoop::update(const Settings &settings) {
  {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    revision_ += 1;
  }
  wake_.notify_all();
}

std::shared_ptr<PixelBuffer> ScreenGrabLoop::freeBuffer() {
  // A buffer nobody else holds can be written: no other thread can take a new reference to it.
  for (const std::shared_ptr<PixelBuffer> &buffer : buffers_) {
    if (buffer.use_count() == 1) return buffer;
  }
  return nullptr;
}

void ScreenGrabLoop::run() {
  Settings settings;
  std::uint64_t seenRevision = ~std::uint64_t{0};
  bool forceChanged = true;
  int failedGrabs = 0;
  Clock::time_point next = Clock::now();
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // Wait for the next grab; an update wakes the loop to re-plan with the new rate.
      while (!stopping_) {
        if (revision_ != seenRevision) {
          const bool resized = settings_.width != settings.width || settings_.height != settings.height ||
                               settings_.area.width != settings.area.width ||
                               settings_.area.height != settings.area.height;
          const bool newRate = settings_.fps != settings.fps;
          if (seenRevision != ~std::uint64_t{0} && newRate) {
            next = std::min(next, Clock::now() + periodOf(settings_.fps));
          }
          forceChanged = forceChanged || resized;
          settings = settings_;
          seenRevision = revision_;
          if (resized) buffers_.clear();
        }
        if (Clock::now() >= next) break;
        wake_.wait_until(lock, next);
      }
      if (stopping_) return;
    }
    const Clock::time_point now = Clock::now();
    next += periodOf(settings.fps);
    if (next < now) next = now + periodOf(settings.fps);  // fell behind: do not catch up in a burst

    if (buffers_.empty()) {
      for (int i = 0; i < kBufferCount; ++i) {
        buffers_.push_back(std::make_shared<PixelBuffer>(settings.width, settings.height));
      }
    }
    std::shared_ptr<PixelBuffer> buffer = freeBuffer();
    if (!buffer) {
      skippedGrabs_.fetch_add(1);
      continue;
    }
    const bool hadChangeInfo = grabber_->reportsChanges();
    const bool changed = grabber_->takeChanges(settings.area) || forceChanged;
    const std::int64_t timeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    if (!changed) {
      onGrab_(Grab{nullptr, timeNs, false, hadChangeInfo});
      continue;
    }
    auto grabbed = grabber_->grab(settings.area);
    if (auto *failure = std::get_if<platform::GrabFailure>(&grabbed)) {
      // A read can fail for a moment while the screen is reconfigured, before the new area
      // arrives; only a run of failures (or a lost connection, which fails every time) ends it.
      if (!failure->connectionLost && ++failedGrabs < kFailedGrabsBeforeGivingUp) continue;
      onFailure_(std::move(failure->reason));
      return;
    }
    failedGrabs = 0;
    const platform::GrabbedImage &image = std::get<platform::GrabbedImage>(grabbed);
    converter_.convert(image.pixels, image.stride, image.width, image.height, *buffer);
    forceChanged = false;
    onGrab_(Grab{std::move(buffer), timeNs, true, hadChangeInfo});
  }
}

}  // namespace farhand
