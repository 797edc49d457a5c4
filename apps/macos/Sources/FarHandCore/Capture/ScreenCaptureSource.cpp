/*
 * Produces the host's screen frames: start() opens a grabber and hands it to a ScreenGrabLoop,
 * which calls back on its grab thread. A changed frame goes straight to the frame sink from that
 * thread, or through the run's relay to onFrame on the main thread; two numbers under sinkMutex_
 * keep these routes in order. Counting and rate changes happen on the main thread, where the
 * watchdog follows the policy and a changed frame restores the active rate. stop() or a failure
 * ends the run, after which start() can begin another.
 */
#include "FarHandCore/Capture/ScreenCaptureSource.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {
namespace {

// The shortest decimal form that reads back exactly, with at least one fractional digit (1.0, 1.5).
std::string decimal(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  std::string written(text, error == std::errc() ? end : text);
  // Looking for e and n as well leaves exponents, inf and nan without a suffix: 2 becomes "2.0",
  // but 1e+30 stays as it is.
  if (written.find_first_of(".en") == std::string::npos) written += ".0";
  return written;
}

CaptureFailure failureOf(platform::GrabberOpenFailure failure) {
  switch (failure) {
    case platform::GrabberOpenFailure::noDisplay:
      return CaptureFailure::noDisplay();
    // Missing shared memory takes the screenRecordingDenied kind, so isPermissionProblem() is true
    // for it.
    case platform::GrabberOpenFailure::sharedMemoryUnavailable:
      return CaptureFailure::screenRecordingDenied();
    case platform::GrabberOpenFailure::unsupportedPixelFormat:
      return CaptureFailure::other("The screen uses a pixel format that cannot be captured.");
  }
  return CaptureFailure::noDisplay();
}

}  // namespace

ScreenCaptureSource::ScreenCaptureSource(AdaptiveFrameRatePolicy policy,
                                         std::unique_ptr<platform::ScreenCaptureBackend> backend, QObject *parent)
    : VideoFrameProducer(parent), policy_(policy), backend_(std::move(backend)), currentFPS_(policy.activeFPS) {
  // Once a second, with the leeway of a coarse timer.
  watchdog_.setInterval(1000);
  watchdog_.setTimerType(Qt::CoarseTimer);
  connect(&watchdog_, &QTimer::timeout, this, &ScreenCaptureSource::watchdogTick);
  connect(backend_.get(), &platform::ScreenCaptureBackend::displaysChanged, this, [this] {
    if (running_) handleDisplayReconfiguration();
  });
}

ScreenCaptureSource::~ScreenCaptureSource() {
  // Joins the grab thread before anything it posts to could go away.
  endRun();
}

void ScreenCaptureSource::endRun() {
  // The relay is shut first so that nothing the grab thread posts while it is being joined reaches
  // this object. Emptying runRelay_ in the same step lets endRun() be called again, as the
  // destructor does after stop().
  if (runRelay_) std::exchange(runRelay_, nullptr)->shutdown();
  loop_.reset();
}

ScreenGrabLoop::Settings ScreenCaptureSource::settingsFor(int fps) const {
  const platform::CaptureArea area = area_.value_or(platform::CaptureArea{});
  // The area says what to read and the capped size what to deliver; the two differ when the
  // profile's mode limits the picture.
  const QualityProfile::Size size = QualityProfile::cappedSize(area.width, area.height, profile_.mode);
  return {area, size.width, size.height, fps, policy_.activeFPS};
}

OptionalError<CaptureFailure> ScreenCaptureSource::start() {
  MainThreadCheck::require();
  // Starting a running capture counts as success and changes nothing.
  if (running_) return std::nullopt;
  const std::optional<platform::CaptureArea> area = backend_->mainArea();
  if (!area || area->width < 1 || area->height < 1) return CaptureFailure::noDisplay();
  auto opened = backend_->openGrabber();
  // Both ways to fail come before any member is changed, so a failed start() leaves the source
  // stopped and ready for another try.
  if (auto *failure = std::get_if<platform::GrabberOpenFailure>(&opened)) return failureOf(*failure);
  area_ = area;

  const ScreenGrabLoop::Settings settings = settingsFor(policy_.activeFPS);
  runRelay_ = platform::MainThreadRelay::create(this);
  {
    std::lock_guard lock(sinkMutex_);
    // Posts dropped with an earlier run never raised handledNumber_. Without this reset it could
    // stay behind postedNumber_ and keep the new run's first frames from the sink.
    postedNumber_ = handledNumber_ = 0;
  }
  // Grab thread: the sink and posts only. The relay is shut when this run ends, before the thread
  // is joined.
  loop_ = std::make_unique<ScreenGrabLoop>(
      std::move(std::get<std::unique_ptr<platform::ScreenGrabber>>(opened)), settings,
      [this, relay = runRelay_, changedGrabs = std::uint64_t{0}](ScreenGrabLoop::Grab grab) mutable {
        // Changed grabs count from 1 within the run. Unchanged ones carry 0, which handle() never
        // stores because it returns before that point.
        const std::uint64_t number = grab.changed ? ++changedGrabs : 0;
        auto sentThrough = sendThroughSink(grab, number);
        // A grab the sink has taken is posted too, so that the main thread can count it and call
        // onSentFrame.
        relay->post([this, grab = std::move(grab), number, sentThrough = std::move(sentThrough)]() mutable {
          handle(std::move(grab), number, std::move(sentThrough));
        });
      },
      [this, relay = runRelay_](std::string reason) {
        relay->post([this, reason = std::move(reason)] { handleFailure(reason); });
      });
  running_ = true;
  currentFPS_ = policy_.activeFPS;
  pixelWidth_ = settings.width;
  pixelHeight_ = settings.height;
  backingScale_ = 1.0;
  if (onSizeChange) onSizeChange(pixelWidth_, pixelHeight_, backingScale_);
  watchdog_.start();
  backend_->watchDisplays(true);
  FHLog::info([&] {
    return "capture started " + std::to_string(pixelWidth_) + "x" + std::to_string(pixelHeight_) + " @" +
           decimal(backingScale_) + "x";
  });
  return std::nullopt;
}

void ScreenCaptureSource::stop() {
  MainThreadCheck::require();
  watchdog_.stop();
  backend_->watchDisplays(false);
  running_ = false;
  endRun();  // whatever the old run still posts is dropped
}

void ScreenCaptureSource::setTargetFPS(int fps) {
  // The call queued by handle() may arrive after a stop, or after an earlier one has already
  // restored the rate; both end here.
  if (!running_ || !loop_ || fps <= 0 || fps == currentFPS_) return;
  const int old = currentFPS_;
  currentFPS_ = fps;
  loop_->update(settingsFor(fps));
  FHLog::info([&] {
    return "capture fps " + std::to_string(old) + " -> " + std::to_string(fps) + " (changed frames " +
           std::to_string(deliveredFrames_) + ", unchanged dropped " + std::to_string(idleFrames_) + ")";
  });
}

void ScreenCaptureSource::apply(const QualityProfile &profile) {
  // Kept even while stopped, since the next start() takes its size from this profile through
  // settingsFor().
  profile_ = profile;
  if (!running_ || !loop_) return;
  const ScreenGrabLoop::Settings settings = settingsFor(currentFPS_);
  loop_->update(settings);
  pixelWidth_ = settings.width;
  pixelHeight_ = settings.height;
  if (onSizeChange) onSizeChange(pixelWidth_, pixelHeight_, backingScale_);
}

void ScreenCaptureSource::setFrameSink(std::shared_ptr<platform::FrameSink> sink) {
  MainThreadCheck::require();
  std::lock_guard lock(sinkMutex_);
  sink_ = std::move(sink);
}

std::shared_ptr<platform::FrameSink> ScreenCaptureSource::sendThroughSink(const ScreenGrabLoop::Grab &grab,
                                                                          std::uint64_t number) {
  // An unchanged grab leaves postedNumber_ alone, so it does not hold later frames back from the
  // sink.
  if (!grab.changed || !grab.frame) return nullptr;
  std::shared_ptr<platform::FrameSink> sink;
  {
    std::lock_guard lock(sinkMutex_);
    // Only this thread posts frames, so none can be on its way once this was true.
    if (handledNumber_ >= postedNumber_) sink = sink_;
  }
  // submit() runs without the lock, so setFrameSink() need not wait for it. The copied pointer
  // keeps the sink alive, and a sink replaced at this moment may still receive this one frame.
  if (sink && sink->submit(grab.frame, grab.timeNs) == platform::FrameSink::Submission::taken) return sink;
  std::lock_guard lock(sinkMutex_);
  postedNumber_ = number;
  return nullptr;
}

void ScreenCaptureSource::handle(ScreenGrabLoop::Grab grab, std::uint64_t number,
                                 std::shared_ptr<platform::FrameSink> sentThrough) {
  // Both this and handleFailure() ignore what arrives once the run is over.
  if (!running_) return;
  if (!grab.changed) {
    idleFrames_ += 1;
    return;
  }
  if (!grab.hadChangeInfo) framesWithoutDirtyInfo_ += 1;
  deliveredFrames_ += 1;
  lastFrameAt_ = Clock::now();
  if (currentFPS_ != policy_.activeFPS) {
    // The first change after a still period restores the full rate. A same-thread deferral: handle()
    // runs on the main thread (posted by the grab thread through the run's relay).
    QMetaObject::invokeMethod(
        this, [this] { setTargetFPS(policy_.activeFPS); }, Qt::QueuedConnection);
  }
  if (sentThrough) {
    if (onSentFrame) onSentFrame(std::move(grab.frame), grab.timeNs, *sentThrough);
    return;
  }
  if (onFrame) onFrame(std::move(grab.frame), grab.timeNs);
  std::lock_guard lock(sinkMutex_);
  // Set only after onFrame has returned, so the grab thread cannot send a newer frame through the
  // sink while this one is still being worked on.
  handledNumber_ = number;
}

void ScreenCaptureSource::handleFailure(const std::string &reason) {
  if (!running_) return;
  // The watchdog and the display watch stay on until stop(), but neither acts while running_ is
  // false.
  running_ = false;
  endRun();  // the loop ended with the failure; this only joins it
  const CaptureFailure failure = CaptureFailure::other("capture stopped: " + reason);
  // The failure's own text already says "capture stopped: ".
  FHLog::error([&] { return failure.errorDescription(); });
  // Called last, when the run has been fully taken down, so a callback that calls start() is not
  // turned away as already running.
  if (onFailure) onFailure(failure);
}

void ScreenCaptureSource::watchdogTick() {
  if (!running_) return;
  const Clock::time_point now = Clock::now();
  // Until a first frame has been handled the idle time is 0, so the policy is not asked about a
  // still period that never began.
  const double since = std::chrono::duration<double>(now - lastFrameAt_.value_or(now)).count();
  watchdogTicks_ += 1;
  // One log line for every five ticks, about every five seconds, while the rate below is looked at
  // on each tick.
  if (watchdogTicks_ % 5 == 0) {
    FHLog::info([&] {
      char idle[32];
      std::snprintf(idle, sizeof idle, "%.1f", since);
      return "capture tick fps=" + std::to_string(currentFPS_) + " idle=" + idle + "s changed frames " +
             std::to_string(deliveredFrames_) + ", unchanged dropped " + std::to_string(idleFrames_) +
             ", no-dirty-info " + std::to_string(framesWithoutDirtyInfo_);
    });
  }
  const int target = policy_.targetFPS(since);
  if (target != currentFPS_) setTargetFPS(target);
}

void ScreenCaptureSource::handleDisplayReconfiguration() {
  const std::optional<platform::CaptureArea> area = backend_->mainArea();
  // While no usable main area is found, as between two display modes, the capture keeps its
  // previous area and size.
  if (!area || area->width < 1 || area->height < 1) return;
  const bool moved = area_ != area;
  area_ = area;
  backingScale_ = 1.0;
  const ScreenGrabLoop::Settings settings = settingsFor(currentFPS_);
  // Compares the capped size, not the area. An output that moves from x 0 to x 1920 at the same
  // resolution ends here: the loop gets the new place, and onSizeChange is not called.
  if (settings.width == pixelWidth_ && settings.height == pixelHeight_) {
    // Same size: no callback and no log, but a moved output must still be read where it now is.
    if (moved && loop_) loop_->update(settings);
    return;
  }
  if (loop_) loop_->update(settings);
  pixelWidth_ = settings.width;
  pixelHeight_ = settings.height;
  if (onSizeChange) onSizeChange(pixelWidth_, pixelHeight_, backingScale_);
  FHLog::info(
      [&] { return "capture retargeted to " + std::to_string(pixelWidth_) + "x" + std::to_string(pixelHeight_); });
}

}  // namespace farhand
