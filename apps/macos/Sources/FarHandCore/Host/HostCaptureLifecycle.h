// The host's side of screen capture during a session: starts the frame source when the session's
// peer connection has started, feeds every frame to the peer connection (and points the source's
// frame sink at the connection's, so the capture's thread sends frames straight in), follows the
// captured size (published, told to the controller, quality re-applied), records failures and,
// after a refused screen-reading permission on a screen source, checks every 3 s whether capture
// can start again in a live session. It also samples which ICE path the connection uses, every 5 s
// and when ICE connects, for the relay report of the host's bye.
//
// A stage of SessionCoordinator, built with it and living as long as it.
// Main thread only, checked at every entry. It owns
// the frame source, the retry, the sampler and the last ICE path, and reaches the rest of the
// session through Coordinator below (the published captureState and localDisplay stay the
// coordinator's). A controller never captures: every operation does nothing in that role. The fps
// published while running is always the active rate (30); the rate the screen source really runs
// at follows the adaptive policy and is not published.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FarHandCore/Capture/CaptureFailure.h"
#include "FarHandCore/Capture/CaptureSourceKind.h"
#include "FarHandCore/Capture/CaptureState.h"
#include "FarHandCore/Capture/VideoFrameProducer.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Signaling/DeleteLater.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/AdaptiveFrameRatePolicy.h"
#include "FarHandCore/Transport/ICEPathStatistics.h"
#include "FarHandCore/Transport/QualityProfile.h"
#include "FarHandCore/Transport/VideoStatistics.h"
#include "TolvaneCore/SessionPhase.h"
#include "TolvaneCore/SessionRole.h"

namespace farhand {

namespace platform {
class ScreenCaptureBackend;
}
class CoordinatorClock;
class PeerSession;
class TaskCancellation;

class HostCaptureLifecycle {
 public:
  // What the stage reads of its session and may ask of it. SessionCoordinator implements it; every
  // call comes on the main thread.
  class Coordinator {
   public:
    virtual ~Coordinator() = default;

    virtual TolvaneCore::SessionRole role() const = 0;
    virtual CaptureSourceKind captureSourceKind() const = 0;
    virtual const TolvaneCore::SessionPhase &phase() const = 0;
    virtual const CaptureState &captureState() const = 0;
    virtual const std::optional<DisplayInfoPayload> &localDisplay() const = 0;
    // The session's peer connection, if one exists.
    virtual PeerSession *peer() const = 0;
    virtual CoordinatorClock &clock() = 0;

    // Publish; captureState is reported as an event when it changed.
    virtual void setCaptureState(CaptureState value) = 0;
    virtual void setLocalDisplay(std::optional<DisplayInfoPayload> value) = 0;
    virtual void setLastError(std::optional<std::string> value) = 0;
    // Applies the published quality mode again (the captured size changed or capture started).
    virtual void reapplyQuality() = 0;
    // A frame went to the peer while "ctrl" is open: the host's cursor shape is read again.
    virtual void pollCursorShape() = 0;
  };

  static constexpr int publishedFPS = 30;
  static constexpr std::chrono::seconds retryInterval{3};
  static constexpr std::chrono::seconds samplingInterval{5};

  // What the screen source is built with: 30 fps while the screen changes, 5 from 2 s without a
  // changed frame, 1 from 10 s.
  static AdaptiveFrameRatePolicy screenPolicy() { return AdaptiveFrameRatePolicy{30, 5, 1, 2.0, 10.0}; }

  // Makes the frame source of a session (the screen source or the test picture by default).
  using ProducerMaker = std::function<std::unique_ptr<VideoFrameProducer>(CaptureSourceKind kind)>;
  // Whether the screen may be read now (asked before each retry; never prompts).
  using ScreenRecordingProbe = std::function<bool()>;

  // The usual maker over one desktop: the test picture (SyntheticFrameSource at its default size
  // and publishedFPS) for a synthetic source, otherwise a ScreenCaptureSource with screenPolicy()
  // over the backend `screen` makes for each session.
  static ProducerMaker producersOver(std::function<std::unique_ptr<platform::ScreenCaptureBackend>()> screen);

  // Without a maker or a probe, those of a process given no desktop: SyntheticFrameSource at its
  // default size and 30 fps, or a ScreenCaptureSource with screenPolicy() over no display; the
  // screen is never readable. The desktop backend (DesktopBackend::fillSeams) gives the real ones.
  HostCaptureLifecycle(Coordinator &coordinator, ProducerMaker makeProducer = {},
                       ScreenRecordingProbe screenRecordingGranted = {});
  HostCaptureLifecycle(const HostCaptureLifecycle &) = delete;
  HostCaptureLifecycle &operator=(const HostCaptureLifecycle &) = delete;
  ~HostCaptureLifecycle();

  // Creates and starts the frame source unless one exists (host only).
  void startCapture();
  // A captured frame (one that went into `sentThrough` on the capture's thread, or null) for the
  // session's peer; the source's sink follows the peer's current connection.
  void frameCaptured(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs,
                     const platform::FrameSink *sentThrough);
  // A new captured size: published, sent as "display_info" when it can be, quality re-applied.
  void captureDidResize(int width, int height, double scale);
  // Records the failure and drops the source; a refused permission on a screen source starts the
  // 3 s retry.
  void captureDidFail(const CaptureFailure &failure);
  // Starts the 5 s sampling unless it runs (host only); the first sample is taken at once.
  void startICEPathSampling();
  // Takes one sample now, outside the 5 s rhythm (when ICE connects, so even a short relayed
  // session reports its relay use). Host only, and only while the sampling runs.
  void sampleICEPathNow();
  // Cancels the retry and the sampling and stops and drops the source (captureState idle); without
  // a source captureState keeps its value. localDisplay and the last ICE path are kept.
  void stopCapture();
  // A screen source follows the profile's size and rate; the test picture stays as it is.
  void applyProfile(const QualityProfile &profile);

  bool isRetrying() const { return static_cast<bool>(captureRetry_); }
  bool isSampling() const { return static_cast<bool>(icePathSampler_); }
  bool hasSource() const { return static_cast<bool>(frameProducer_); }

  // The last selected ICE path sampled, for the relay report of the host's bye; kept after the
  // capture stops, forgotten when a new session is granted.
  const std::optional<ICEPathStatistics> &lastICEPath() const { return lastICEPath_; }
  void forgetICEPath() {
    MainThreadCheck::require();
    lastICEPath_.reset();
  }

  // Diagnostics: the digests of the peer connection's statistics (zeros / none without one).
  QCoro::Task<VideoStatistics> videoStatistics();
  QCoro::Task<std::optional<ICEPathStatistics>> icePathStatistics();

 private:
  friend class SessionCoordinatorProbe;  // tests

  bool isHost() const;
  QCoro::Task<> retryCapture(std::shared_ptr<TaskCancellation> cancellation);
  QCoro::Task<> sampleICEPath(std::shared_ptr<TaskCancellation> cancellation);
  QCoro::Task<> takeSample(std::shared_ptr<TaskCancellation> cancellation);

  // False from the first line of the destructor on; callbacks and tasks check it after every wait.
  LifetimeGuard alive_;
  Coordinator &coordinator_;
  ProducerMaker makeProducer_;
  ScreenRecordingProbe screenRecordingGranted_;
  std::unique_ptr<VideoFrameProducer, DeleteLater> frameProducer_;
  std::shared_ptr<TaskCancellation> captureRetry_;
  std::shared_ptr<TaskCancellation> icePathSampler_;
  std::optional<ICEPathStatistics> lastICEPath_;
};

}  // namespace farhand
