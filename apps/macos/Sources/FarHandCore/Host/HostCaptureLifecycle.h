// The host's side of screen capture during a session: starts the frame source when the session's
// peer connection has started, feeds every frame to the peer connection, follows the captured size
// (published, told to the controller, quality re-applied), records failures and, after a refused
// screen-reading permission on a screen source, checks every 3 s whether capture can start again
// in a live session. It also samples which ICE path the connection uses, every 5 s and when ICE
// connects, for the relay report of the host's bye.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// frame source, the published captureState and localDisplay and the last ICE path live in the
// coordinator; the retry and the sampler live here. A controller never captures: every operation
// does nothing in that role. The fps published while running is always the active rate (30); the
// rate the screen source really runs at follows the adaptive policy and is not published.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "FarHandCore/Capture/CaptureFailure.h"
#include "FarHandCore/Capture/CaptureSourceKind.h"
#include "FarHandCore/Capture/VideoFrameProducer.h"
#include "FarHandCore/Transport/AdaptiveFrameRatePolicy.h"
#include "FarHandCore/Transport/ICEPathStatistics.h"
#include "FarHandCore/Transport/VideoStatistics.h"

namespace farhand {

namespace platform {
class ScreenCaptureBackend;
}
class SessionCoordinator;
class TaskCancellation;

class HostCaptureLifecycle {
 public:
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
  HostCaptureLifecycle(SessionCoordinator &coordinator, ProducerMaker makeProducer = {},
                       ScreenRecordingProbe screenRecordingGranted = {});
  HostCaptureLifecycle(const HostCaptureLifecycle &) = delete;
  HostCaptureLifecycle &operator=(const HostCaptureLifecycle &) = delete;
  ~HostCaptureLifecycle();

  // Creates and starts the frame source unless one exists (host only).
  void startCapture();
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

  bool isRetrying() const { return static_cast<bool>(captureRetry_); }
  bool isSampling() const { return static_cast<bool>(icePathSampler_); }

  // Diagnostics: the digests of the peer connection's statistics (zeros / none without one).
  QCoro::Task<VideoStatistics> videoStatistics();
  QCoro::Task<std::optional<ICEPathStatistics>> icePathStatistics();

 private:
  bool isHost() const;
  QCoro::Task<> retryCapture(std::shared_ptr<TaskCancellation> cancellation);
  QCoro::Task<> sampleICEPath(std::shared_ptr<TaskCancellation> cancellation);
  QCoro::Task<> takeSample(std::shared_ptr<TaskCancellation> cancellation);

  SessionCoordinator &coordinator_;
  ProducerMaker makeProducer_;
  ScreenRecordingProbe screenRecordingGranted_;
  std::shared_ptr<TaskCancellation> captureRetry_;
  std::shared_ptr<TaskCancellation> icePathSampler_;
};

}  // namespace farhand
