#include "FarHandCore/Capture/ScreenGrabLoop.h"

#include <optional>
#include <variant>

#include "FarHandCore/Capture/GrabPacing.h"

namespace farhand {
namespace {

constexpr int kFailedGrabsBeforeGivingUp = 5;

bool sameArea(const ScreenGrabLoop::Settings &a, const ScreenGrabLoop::Settings &b) {
  return a.area == b.area && a.width == b.width && a.height == b.height;
}

}  // namespace

ScreenGrabLoop::ScreenGrabLoop(std::unique_ptr<platform::ScreenGrabber> grabber, Settings settings, GrabCallback onGrab,
                               FailureCallback onFailure, Clock clock)
    : grabber_(std::move(grabber)),
      onGrab_(std::move(onGrab)),
      onFailure_(std::move(onFailure)),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      settings_(settings),
      thread_([this] { run(); }) {}

ScreenGrabLoop::~ScreenGrabLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  grabber_->wake();
  thread_.join();
}

void ScreenGrabLoop::update(const Settings &settings) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // A lower rate never makes anything due earlier.
    wake = !sameArea(settings, settings_) || settings.activeFps != settings_.activeFps || settings.fps > settings_.fps;
    settings_ = settings;
    revision_ += 1;
  }
  if (wake) grabber_->wake();
}

std::shared_ptr<PixelBuffer> ScreenGrabLoop::freeBuffer() {
  // A buffer nobody else holds can be written: no other thread can take a new reference to it.
  for (const std::shared_ptr<PixelBuffer> &buffer : buffers_) {
    if (buffer.use_count() == 1) return buffer;
  }
  return nullptr;
}

void ScreenGrabLoop::ensureBuffers(const Settings &settings) {
  if (!buffers_.empty()) return;
  for (int i = 0; i < kBufferCount; ++i) {
    buffers_.push_back(std::make_shared<PixelBuffer>(settings.width, settings.height));
  }
}

platform::GrabResult ScreenGrabLoop::readInto(const platform::CaptureArea &area, PixelBuffer &buffer) {
  // The converter works on the rows read so far while the display server copies the rest.
  bool converting = false;
  auto grabbed = grabber_->grabInBands(area, ScreenFrameConverter::readBands(area.width, area.height),
                                       [&](const platform::GrabbedImage &image, int rows) {
                                         if (!converting) {
                                           converter_.begin(image.pixels, image.stride, image.width, image.height,
                                                            buffer);
                                         }
                                         converting = true;
                                         converter_.rowsRead(rows);
                                       });
  if (std::holds_alternative<platform::GrabFailure>(grabbed)) {
    if (converting) converter_.abandon();
    return grabbed;
  }
  const platform::GrabbedImage &image = std::get<platform::GrabbedImage>(grabbed);
  if (converting) {
    converter_.finish();
  } else {
    converter_.convert(image.pixels, image.stride, image.width, image.height, buffer);
  }
  return grabbed;
}

void ScreenGrabLoop::run() {
  Settings settings;
  std::uint64_t seenRevision = 0;
  {
    std::lock_guard lock(mutex_);
    settings = settings_;
    seenRevision = revision_;
  }
  const GrabPacing::Mode mode = grabber_->reportsChanges() ? GrabPacing::Mode::onChange : GrabPacing::Mode::onTick;
  GrabPacing pacing(mode, settings.fps, settings.activeFps, clock_(), grabber_->stillRefresh());
  int failedGrabs = 0;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (revision_ != seenRevision) {
        if (settings_.fps != settings.fps || settings_.activeFps != settings.activeFps) {
          pacing.rateChanged(settings_.fps, settings_.activeFps, clock_());
        }
        if (!sameArea(settings_, settings)) pacing.areaChanged();
        if (settings_.width != settings.width || settings_.height != settings.height) buffers_.clear();
        settings = settings_;
        seenRevision = revision_;
      }
    }

    const GrabPacing::Decision decision = pacing.next(clock_());
    if (const auto *grabNow = std::get_if<GrabPacing::Grab>(&decision)) {
      const std::chrono::steady_clock::time_point now = clock_();
      ensureBuffers(settings);
      std::shared_ptr<PixelBuffer> buffer = freeBuffer();
      if (!buffer) {
        skippedGrabs_.fetch_add(1);
        pacing.grabbed(GrabPacing::Outcome::noFreeBuffer, now);
        continue;
      }
      const bool hadChangeInfo = grabber_->reportsChanges();
      const bool changed = grabber_->takeChanges(settings.area) || grabNow->forceChanged;
      const std::int64_t timeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
      if (!changed) {
        pacing.grabbed(GrabPacing::Outcome::unchanged, now);
        onGrab_(Grab{nullptr, timeNs, false, hadChangeInfo});
        continue;
      }
      auto grabbed = readInto(settings.area, *buffer);
      if (auto *failure = std::get_if<platform::GrabFailure>(&grabbed)) {
        // A read can fail for a moment while the screen is reconfigured, before the new area
        // arrives; only a run of failures (or a lost connection, which fails every time) ends it.
        if (!failure->connectionLost && ++failedGrabs < kFailedGrabsBeforeGivingUp) {
          pacing.grabbed(GrabPacing::Outcome::failed, now);
          continue;
        }
        onFailure_(std::move(failure->reason));
        return;
      }
      failedGrabs = 0;
      pacing.grabbed(GrabPacing::Outcome::changed, now);
      onGrab_(Grab{std::move(buffer), timeNs, true, hadChangeInfo});
      continue;
    }

    if (std::holds_alternative<GrabPacing::Refresh>(decision)) {
      // Read and converted as a change would be, into a buffer no one holds (never the frame last
      // handed on), and handed on to no one: the conversion after a pause is then as quick as in
      // motion too. A read that fails here fails again in the next grab, which reports it.
      ensureBuffers(settings);
      if (std::shared_ptr<PixelBuffer> buffer = freeBuffer()) {
        (void)readInto(settings.area, *buffer);  // a failed read fails the next grab too, which says so
      } else {
        (void)grabber_->grab(settings.area);  // a failed read fails the next grab too, which says so
      }
      pacing.refreshed(clock_());
      continue;
    }

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (const auto *wait = std::get_if<GrabPacing::WaitUntil>(&decision)) deadline = wait->deadline;
    if (grabber_->waitForChange(deadline) == platform::ChangeWait::changed) pacing.changeSignalled(clock_());
  }
}

}  // namespace farhand
