#include "FarHandCore/Host/HostCaptureLifecycle.h"

#include <QPointer>

#include "FarHandCore/Capture/NoDisplayCaptureBackend.h"
#include "FarHandCore/Capture/ScreenCaptureSource.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Input/SystemCursorObserver.h"
#include "FarHandCore/Signaling/MediaInputBridge.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "FarHandCore/Signaling/TaskCancellation.h"

namespace farhand {

namespace {

bool readScreenRecordingPermission() { return false; }

}  // namespace

HostCaptureLifecycle::ProducerMaker HostCaptureLifecycle::producersOver(
    std::function<std::unique_ptr<platform::ScreenCaptureBackend>()> screen) {
  return [screen = std::move(screen)](CaptureSourceKind kind) -> std::unique_ptr<VideoFrameProducer> {
    if (kind == CaptureSourceKind::synthetic) {
      const auto [width, height] = SyntheticFrameSource::defaultSize();
      return std::make_unique<SyntheticFrameSource>(width, height, publishedFPS);
    }
    return std::make_unique<ScreenCaptureSource>(screenPolicy(), screen());
  };
}

HostCaptureLifecycle::HostCaptureLifecycle(SessionCoordinator &coordinator, ProducerMaker makeProducer,
                                           ScreenRecordingProbe screenRecordingGranted)
    : coordinator_(coordinator),
      // A coordinator given no desktop (DesktopBackend::fillSeams) has no screen to read.
      makeProducer_(makeProducer ? std::move(makeProducer)
                                 : producersOver([] { return std::make_unique<platform::NoDisplayCaptureBackend>(); })),
      screenRecordingGranted_(screenRecordingGranted ? std::move(screenRecordingGranted)
                                                     : ScreenRecordingProbe(readScreenRecordingPermission)) {}

HostCaptureLifecycle::~HostCaptureLifecycle() {
  if (captureRetry_) captureRetry_->cancel();
  if (icePathSampler_) icePathSampler_->cancel();
}

bool HostCaptureLifecycle::isHost() const { return coordinator_.role_ == TolvaneCore::SessionRole::Host; }

void HostCaptureLifecycle::startCapture() {
  auto &c = coordinator_;
  if (!isHost() || c.frameProducer_) return;
  const bool synthetic = c.captureSourceKind_ == CaptureSourceKind::synthetic;
  FHLog::info([&] {
    return std::string("starting capture, source=") + (synthetic ? "synthetic" : "screen") +
           ", screenRecordingGranted=" + (screenRecordingGranted_() ? "true" : "false");
  });
  c.setCaptureState(CaptureState::starting());

  auto producer = makeProducer_(c.captureSourceKind_);
  const auto alive = c.alive_.token();
  SessionCoordinator *coordinator = &c;
  producer->onFrame = [alive, coordinator](std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) {
    if (!alive || !coordinator->peer_) return;
    coordinator->peer_->submit(std::move(frame), timeNs);
    // Cursor changes are noticed at the frame rate (the observer throttles itself).
    if (coordinator->peer_->ctrlOpen()) coordinator->cursorObserver_->poll(false, SystemCursorObserver::Clock::now());
  };
  producer->onSizeChange = [alive, coordinator](int width, int height, double scale) {
    if (alive) coordinator->capture_->captureDidResize(width, height, scale);
  };
  producer->onFailure = [alive, coordinator](const CaptureFailure &failure) {
    if (alive) coordinator->capture_->captureDidFail(failure);
  };
  c.frameProducer_.reset(producer.release());
  VideoFrameProducer *started = c.frameProducer_.get();

  // The sources start synchronously; they report their size before start() returns.
  const auto failure = started->start();
  if (!alive || c.frameProducer_.get() != started) return;
  if (failure) {
    captureDidFail(*failure);
    return;
  }
  const int width = c.localDisplay_ ? static_cast<int>(c.localDisplay_->w) : 0;
  const int height = c.localDisplay_ ? static_cast<int>(c.localDisplay_->h) : 0;
  c.setCaptureState(CaptureState::running(width, height, publishedFPS));
  c.media_->applyQuality(c.qualityMode_);
  startICEPathSampling();
}

void HostCaptureLifecycle::captureDidResize(int width, int height, double scale) {
  auto &c = coordinator_;
  if (c.localDisplay_ && c.localDisplay_->w == width && c.localDisplay_->h == height &&
      c.localDisplay_->scale == scale) {
    return;
  }
  c.setLocalDisplay(DisplayInfoPayload{width, height, scale});
  if (c.captureState_.isRunning()) c.setCaptureState(CaptureState::running(width, height, publishedFPS));
  // Before "ctrl" opens the send fails; the channel's opening sends the size then.
  if (c.peer_) (void)c.peer_->sendDisplayInfo(*c.localDisplay_);
  c.media_->applyQuality(c.qualityMode_);
}

void HostCaptureLifecycle::captureDidFail(const CaptureFailure &failure) {
  auto &c = coordinator_;
  const std::string description = failure.errorDescription();
  FHLog::error([&] { return "capture failed: " + description; });
  c.setCaptureState(CaptureState::failed(failure));
  c.setLastError(description);
  if (auto producer = std::move(c.frameProducer_)) producer->stop();

  if (failure.kind() != CaptureFailure::Kind::screenRecordingDenied ||
      c.captureSourceKind_ != CaptureSourceKind::screen) {
    return;
  }
  if (captureRetry_) captureRetry_->cancel();
  captureRetry_ = TaskCancellation::make();
  retryCapture(captureRetry_);
}

QCoro::Task<> HostCaptureLifecycle::retryCapture(std::shared_ptr<TaskCancellation> cancellation) {
  auto &c = coordinator_;
  const auto alive = c.alive_.token();
  while (!cancellation->isCancelled()) {
    const bool elapsed = co_await c.clock_->sleep(retryInterval, cancellation);
    if (!elapsed || !alive || cancellation->isCancelled()) co_return;
    if (c.frameProducer_) break;
    if (c.phase_ == TolvaneCore::SessionPhase::live() && screenRecordingGranted_()) {
      if (captureRetry_ == cancellation) captureRetry_.reset();
      startCapture();
      co_return;
    }
  }
  if (alive && captureRetry_ == cancellation) captureRetry_.reset();
}

void HostCaptureLifecycle::startICEPathSampling() {
  if (!isHost() || icePathSampler_) return;
  icePathSampler_ = TaskCancellation::make();
  sampleICEPath(icePathSampler_);
}

void HostCaptureLifecycle::sampleICEPathNow() {
  if (!isHost() || !icePathSampler_) return;
  takeSample(icePathSampler_);
}

QCoro::Task<> HostCaptureLifecycle::sampleICEPath(std::shared_ptr<TaskCancellation> cancellation) {
  auto &c = coordinator_;
  const auto alive = c.alive_.token();
  while (!cancellation->isCancelled()) {
    co_await takeSample(cancellation);
    if (!alive || cancellation->isCancelled()) co_return;
    const bool elapsed = co_await c.clock_->sleep(samplingInterval, cancellation);
    if (!elapsed || !alive) co_return;
  }
}

QCoro::Task<> HostCaptureLifecycle::takeSample(std::shared_ptr<TaskCancellation> cancellation) {
  auto &c = coordinator_;
  if (!c.peer_) co_return;
  const auto alive = c.alive_.token();
  QPointer<PeerSession> peer(c.peer_.get());
  const auto entries = co_await peer->statisticsEntries();
  // A sample that finishes after the sampling stopped belongs to a session that has ended.
  if (!alive || cancellation->isCancelled() || !entries) co_return;
  // Only the pair the transport reports as selected counts; a pair picked by the fallback rules
  // may not be the one in use.
  if (auto path = ICEPathStatistics::parse(*entries); path && path->selected) c.lastICEPath_ = std::move(path);
}

void HostCaptureLifecycle::stopCapture() {
  auto &c = coordinator_;
  if (auto retry = std::exchange(captureRetry_, nullptr)) retry->cancel();
  if (auto sampler = std::exchange(icePathSampler_, nullptr)) sampler->cancel();
  auto producer = std::move(c.frameProducer_);
  if (!producer) return;
  c.setCaptureState(CaptureState::idle());
  producer->stop();
}

QCoro::Task<VideoStatistics> HostCaptureLifecycle::videoStatistics() {
  auto &c = coordinator_;
  if (!c.peer_) co_return VideoStatistics{};
  QPointer<PeerSession> peer(c.peer_.get());
  const auto entries = co_await peer->statisticsEntries();
  if (!entries) co_return VideoStatistics{};
  co_return VideoStatistics::parse(*entries);
}

QCoro::Task<std::optional<ICEPathStatistics>> HostCaptureLifecycle::icePathStatistics() {
  auto &c = coordinator_;
  if (!c.peer_) co_return std::nullopt;
  QPointer<PeerSession> peer(c.peer_.get());
  const auto entries = co_await peer->statisticsEntries();
  if (!entries) co_return std::nullopt;
  co_return ICEPathStatistics::parse(*entries);
}

}  // namespace farhand
