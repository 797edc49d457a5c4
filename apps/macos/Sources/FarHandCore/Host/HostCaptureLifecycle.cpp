/*
 * Runs one frame producer between the coordinator's published state and its peer connection.
 * startCapture builds the producer, wires its callbacks and starts it; frames then go through
 * frameCaptured to the peer, new sizes through captureDidResize and errors through captureDidFail,
 * which may launch a retry loop that ends in startCapture again. The retry and the ICE sampler are
 * coroutines steered by a cancellation token held in a member: a filled member means the loop is
 * wanted. Callbacks and loops can fire after this object is gone, so they hold a token of alive_
 * and test it before they use members again.
 */
#include "FarHandCore/Host/HostCaptureLifecycle.h"

#include <QPointer>

#include "FarHandCore/Capture/NoDisplayCaptureBackend.h"
#include "FarHandCore/Capture/ScreenCaptureSource.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Transport/PeerSession.h"

namespace farhand {

namespace {

// Under this default probe the retry loop never restarts capture by itself; it goes on waiting
// until it is cancelled or a producer appears.
bool readScreenRecordingPermission() { return false; }

}  // namespace

HostCaptureLifecycle::ProducerMaker HostCaptureLifecycle::producersOver(
    std::function<std::unique_ptr<platform::ScreenCaptureBackend>()> screen) {
  // The closure keeps the backend factory and calls it once per screen source, so a restarted
  // capture gets a new backend. The synthetic branch never calls it.
  return [screen = std::move(screen)](CaptureSourceKind kind) -> std::unique_ptr<VideoFrameProducer> {
    if (kind == CaptureSourceKind::synthetic) {
      const auto [width, height] = SyntheticFrameSource::defaultSize();
      return std::make_unique<SyntheticFrameSource>(width, height, publishedFPS);
    }
    return std::make_unique<ScreenCaptureSource>(screenPolicy(), screen());
  };
}

HostCaptureLifecycle::HostCaptureLifecycle(Coordinator &coordinator, ProducerMaker makeProducer,
                                           ScreenRecordingProbe screenRecordingGranted)
    : coordinator_(coordinator),
      // A coordinator given no desktop (DesktopBackend::fillSeams) has no screen to read.
      makeProducer_(makeProducer ? std::move(makeProducer)
                                 : producersOver([] { return std::make_unique<platform::NoDisplayCaptureBackend>(); })),
      screenRecordingGranted_(screenRecordingGranted ? std::move(screenRecordingGranted)
                                                     : ScreenRecordingProbe(readScreenRecordingPermission)) {
  MainThreadCheck::require();
}

HostCaptureLifecycle::~HostCaptureLifecycle() {
  MainThreadCheck::require();
  // Ended before the cancels, so that a coroutine resumed by one of them finds its token false and
  // leaves without touching the members.
  alive_.end();
  if (captureRetry_) captureRetry_->cancel();
  if (icePathSampler_) icePathSampler_->cancel();
}

bool HostCaptureLifecycle::isHost() const { return coordinator_.role() == TolvaneCore::SessionRole::Host; }

void HostCaptureLifecycle::startCapture() {
  MainThreadCheck::require();
  auto &c = coordinator_;
  // A producer is never replaced here: captureDidFail or stopCapture must have emptied
  // frameProducer_ first.
  if (!isHost() || frameProducer_) return;
  const bool synthetic = c.captureSourceKind() == CaptureSourceKind::synthetic;
  // The permission is only logged. The start is tried whatever the probe says, and a refusal has
  // to come back as a CaptureFailure.
  FHLog::info([&] {
    return std::string("starting capture, source=") + (synthetic ? "synthetic" : "screen") +
           ", screenRecordingGranted=" + (screenRecordingGranted_() ? "true" : "false");
  });
  // Published before the producer exists, so a size reported during start() meets a state that is
  // not running, and captureDidResize leaves the state alone.
  c.setCaptureState(CaptureState::starting());

  auto producer = makeProducer_(c.captureSourceKind());
  const auto alive = alive_.token();
  producer->onFrame = [alive, this](std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) {
    if (alive) frameCaptured(std::move(frame), timeNs, nullptr);
  };
  producer->onSentFrame = [alive, this](std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs,
                                        const platform::FrameSink &sentThrough) {
    if (alive) frameCaptured(std::move(frame), timeNs, &sentThrough);
  };
  producer->onSizeChange = [alive, this](int width, int height, double scale) {
    if (alive) captureDidResize(width, height, scale);
  };
  producer->onFailure = [alive, this](const CaptureFailure &failure) {
    if (alive) captureDidFail(failure);
  };
  // The maker's unique_ptr has the default deleter and the member has DeleteLater, so ownership
  // passes through the raw pointer. It is stored before start() because the callbacks that start()
  // may trigger read frameProducer_.
  frameProducer_.reset(producer.release());
  VideoFrameProducer *started = frameProducer_.get();

  // The sources start synchronously; they report their size before start() returns.
  const auto failure = started->start();
  // A callback inside start() may have destroyed this object, or stopped or failed the capture.
  // The outcome is then already recorded, and going on would overwrite it with running. alive
  // comes first because frameProducer_ cannot be read once the object is gone.
  if (!alive || frameProducer_.get() != started) return;
  if (failure) {
    captureDidFail(*failure);
    return;
  }
  // localDisplay outlives a stopped capture, so a source that has reported no size yet shows the
  // earlier one, or 0 by 0 when none is known, until captureDidResize corrects it.
  const auto &display = c.localDisplay();
  const int width = display ? static_cast<int>(display->w) : 0;
  const int height = display ? static_cast<int>(display->h) : 0;
  c.setCaptureState(CaptureState::running(width, height, publishedFPS));
  c.reapplyQuality();
  startICEPathSampling();
}

void HostCaptureLifecycle::frameCaptured(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs,
                                         const platform::FrameSink *sentThrough) {
  MainThreadCheck::require();
  auto *peer = coordinator_.peer();
  if (peer) peer->submit(std::move(frame), timeNs, sentThrough);
  // The capture sends the next frames straight into the session's connection, whichever it is now:
  // only once this one is in, so that none overtakes it.
  if (frameProducer_) frameProducer_->setFrameSink(peer ? peer->frameSink() : nullptr);
  // Without a peer the frame goes no further, but the sink was cleared above first, so the
  // capture's thread stops sending into a connection that has ended.
  if (!peer) return;
  // Cursor changes are noticed at the frame rate (the observer throttles itself).
  if (peer->ctrlOpen()) coordinator_.pollCursorShape();
}

void HostCaptureLifecycle::captureDidResize(int width, int height, double scale) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  // The scale counts too: 1920 by 1080 going from scale 2 to scale 1 is a change. An identical
  // report ends here and causes no message and no quality update.
  if (const auto &display = c.localDisplay();
      display && display->w == width && display->h == height && display->scale == scale) {
    return;
  }
  const DisplayInfoPayload display{width, height, scale};
  c.setLocalDisplay(display);
  // While starting, the size is only stored; startCapture reads it back from localDisplay when
  // start() returns.
  if (c.captureState().isRunning()) c.setCaptureState(CaptureState::running(width, height, publishedFPS));
  // Before "ctrl" opens the send fails; the channel's opening sends the size then.
  if (auto *peer = c.peer()) {
    if (const auto notSent = peer->sendDisplayInfo(display)) PeerSession::logNotSent(CtrlType::displayInfo, *notSent);
  }
  c.reapplyQuality();
}

void HostCaptureLifecycle::captureDidFail(const CaptureFailure &failure) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const std::string description = failure.errorDescription();
  FHLog::error([&] { return "capture failed: " + description; });
  c.setCaptureState(CaptureState::failed(failure));
  c.setLastError(description);
  // Moving the producer out empties the member before stop() runs, so anything called from within
  // stop() already sees no source. This is also the path for a producer whose start() returned a
  // failure.
  if (auto producer = std::move(frameProducer_)) producer->stop();

  // After any other failure the state stays failed until someone calls startCapture again.
  if (failure.kind() != CaptureFailure::Kind::screenRecordingDenied ||
      c.captureSourceKind() != CaptureSourceKind::screen) {
    return;
  }
  // A newer refusal replaces the earlier loop, which ends when it finds its own token cancelled.
  if (captureRetry_) captureRetry_->cancel();
  captureRetry_ = TaskCancellation::make();
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on detached, so
  // the token is the only handle on it.
  retryCapture(captureRetry_);
}

QCoro::Task<> HostCaptureLifecycle::retryCapture(std::shared_ptr<TaskCancellation> cancellation) {
  auto &c = coordinator_;
  const auto alive = alive_.token();
  while (!cancellation->isCancelled()) {
    // The wait comes before the check, so the first attempt is 3 s after the failure. A round
    // without a live phase or without permission simply waits again, with no limit on the rounds.
    const bool elapsed = co_await c.clock().sleep(retryInterval, cancellation);
    if (!elapsed || !alive || cancellation->isCancelled()) co_return;
    // Capture was started by another call during the sleep, so the loop only clears its token
    // below.
    if (frameProducer_) break;
    if (c.phase() == TolvaneCore::SessionPhase::live() && screenRecordingGranted_()) {
      // Cleared before startCapture, because a new refusal inside that call stores its own token,
      // which a later reset would wipe out. The comparison spares a token that belongs to a newer
      // loop.
      if (captureRetry_ == cancellation) captureRetry_.reset();
      startCapture();
      co_return;
    }
  }
  if (alive && captureRetry_ == cancellation) captureRetry_.reset();
}

void HostCaptureLifecycle::startICEPathSampling() {
  MainThreadCheck::require();
  if (!isHost() || icePathSampler_) return;
  icePathSampler_ = TaskCancellation::make();
  sampleICEPath(icePathSampler_);
}

void HostCaptureLifecycle::sampleICEPathNow() {
  MainThreadCheck::require();
  if (!isHost() || !icePathSampler_) return;
  // Shares the loop's token, so stopCapture discards this sample as well, while the loop's own
  // timing is unaffected.
  takeSample(icePathSampler_);
}

QCoro::Task<> HostCaptureLifecycle::sampleICEPath(std::shared_ptr<TaskCancellation> cancellation) {
  auto &c = coordinator_;
  const auto alive = alive_.token();
  while (!cancellation->isCancelled()) {
    co_await takeSample(cancellation);
    if (!alive || cancellation->isCancelled()) co_return;
    // The sleep begins when the sample has finished: statistics that take 0.2 s give a sample
    // about every 5.2 s.
    const bool elapsed = co_await c.clock().sleep(samplingInterval, cancellation);
    if (!elapsed || !alive) co_return;
  }
}

QCoro::Task<> HostCaptureLifecycle::takeSample(std::shared_ptr<TaskCancellation> cancellation) {
  if (!coordinator_.peer()) co_return;
  const auto alive = alive_.token();
  QPointer<PeerSession> peer(coordinator_.peer());
  const auto entries = co_await peer->statisticsEntries();
  // A sample that finishes after the sampling stopped belongs to a session that has ended.
  if (!alive || cancellation->isCancelled() || !entries) co_return;
  // Only the pair the transport reports as selected counts; a pair picked by the fallback rules
  // may not be the one in use.
  if (auto path = ICEPathStatistics::parse(*entries); path && path->selected) lastICEPath_ = std::move(path);
}

void HostCaptureLifecycle::stopCapture() {
  MainThreadCheck::require();
  if (auto retry = std::exchange(captureRetry_, nullptr)) retry->cancel();
  if (auto sampler = std::exchange(icePathSampler_, nullptr)) sampler->cancel();
  auto producer = std::move(frameProducer_);
  // After captureDidFail no producer is left, so a failed state stays readable here and does not
  // turn idle.
  if (!producer) return;
  coordinator_.setCaptureState(CaptureState::idle());
  producer->stop();
}

void HostCaptureLifecycle::applyProfile(const QualityProfile &profile) {
  MainThreadCheck::require();
  // The cast gives null for a missing producer as well as for the test picture. A profile that
  // comes too early is not kept here; startCapture asks for the quality again once it is running.
  if (auto *screen = dynamic_cast<ScreenCaptureSource *>(frameProducer_.get())) screen->apply(profile);
}

QCoro::Task<VideoStatistics> HostCaptureLifecycle::videoStatistics() {
  MainThreadCheck::require();
  if (!coordinator_.peer()) co_return VideoStatistics{};
  QPointer<PeerSession> peer(coordinator_.peer());
  const auto entries = co_await peer->statisticsEntries();
  // Only the local entries are used after the wait and no member, so this needs no alive_ token.
  if (!entries) co_return VideoStatistics{};
  co_return VideoStatistics::parse(*entries);
}

QCoro::Task<std::optional<ICEPathStatistics>> HostCaptureLifecycle::icePathStatistics() {
  MainThreadCheck::require();
  if (!coordinator_.peer()) co_return std::nullopt;
  QPointer<PeerSession> peer(coordinator_.peer());
  const auto entries = co_await peer->statisticsEntries();
  if (!entries) co_return std::nullopt;
  // Unlike takeSample, this also returns a pair that is not marked selected, and it leaves
  // lastICEPath_ alone.
  co_return ICEPathStatistics::parse(*entries);
}

}  // namespace farhand
