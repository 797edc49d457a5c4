// The host's screen as a frame producer: the main output of the X display, captured through
// MIT-SHM on a grab thread, scaled to the size the quality mode caps and converted to full-range
// NV12; only changed frames are handed on.
//
// Main thread: every operation, callback, timer and counter lives there; the grab thread only
// hands a changed frame to the frame sink, if one is set, and posts its results here through the
// run's relay, which is shut when the run ends, so work posted for an earlier run or a destroyed
// source is dropped. A frame the sink took is reported through onSentFrame; one it refused (or
// that found no sink) goes to onFrame, and until onFrame has returned the later frames go that way
// too, so none overtakes it into the connection. The grab thread sleeps until the display signals
// a change (ScreenGrabLoop), so a still screen costs no more than the grab thread's read and
// conversion of it every stillRefresh(), and a change after a still screen is grabbed at once; a
// display that signals nothing is grabbed on a tick at the current rate. While the screen is still
// a 1 s watchdog lowers the rate as the policy says (the least interval between changed grabs), and
// the first changed frame restores the active rate. Quality and display changes resize the capture
// at once. `idleFrames` counts the grab thread's wakes for changes outside the captured area. The
// counters only grow, across restarts too. Backing scale is always 1.0 on X11.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"
#include "FarHandCore/Capture/ScreenGrabLoop.h"
#include "FarHandCore/Capture/VideoFrameProducer.h"
#include "FarHandCore/Threading/MainThreadRelay.h"
#include "FarHandCore/Transport/AdaptiveFrameRatePolicy.h"
#include "FarHandCore/Transport/QualityProfile.h"

namespace farhand {

class ScreenCaptureSource : public VideoFrameProducer {
  Q_OBJECT

 public:
  using Clock = std::chrono::steady_clock;

  // `backend` is the desktop's screen (the desktop backend gives it).
  ScreenCaptureSource(AdaptiveFrameRatePolicy policy, std::unique_ptr<platform::ScreenCaptureBackend> backend,
                      QObject *parent = nullptr);
  ~ScreenCaptureSource() override;

  // Fails with noDisplay when the display does not open, screenRecordingDenied when MIT-SHM is
  // missing or unusable, other() for a screen format it cannot read. Starts at the policy's
  // active rate and the size the stored profile's mode caps.
  OptionalError<CaptureFailure> start() override;
  // Stops the grab thread; returns once no frame of this run will be handed on.
  void stop() override;
  // Ignored unless running, above 0 and different from the current rate.
  void setTargetFPS(int fps) override;
  bool isRunning() const override { return running_; }
  void setFrameSink(std::shared_ptr<platform::FrameSink> sink) override;

  // Stores the profile; while running resizes the capture to its mode's cap and reports the size
  // through onSizeChange, even when it did not change.
  void apply(const QualityProfile &profile);

  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  double backingScale() const { return backingScale_; }
  int currentFPS() const { return currentFPS_; }
  std::int64_t deliveredFrames() const { return deliveredFrames_; }
  std::int64_t idleFrames() const { return idleFrames_; }
  std::int64_t framesWithoutDirtyInfo() const { return framesWithoutDirtyInfo_; }
  std::int64_t watchdogTicks() const { return watchdogTicks_; }
  std::optional<Clock::time_point> lastFrameAt() const { return lastFrameAt_; }
  const QualityProfile &profile() const { return profile_; }
  const AdaptiveFrameRatePolicy &policy() const { return policy_; }
  std::optional<platform::CaptureArea> area() const { return area_; }

 private:
  ScreenGrabLoop::Settings settingsFor(int fps) const;
  // On the grab thread: into the sink, if one is set, takes it and no frame is on its way to
  // onFrame. The result is the sink that took it. `number` counts the run's changed grabs, from 1.
  std::shared_ptr<platform::FrameSink> sendThroughSink(const ScreenGrabLoop::Grab &grab, std::uint64_t number);
  // `number` is 0 for a grab that did not change.
  void handle(ScreenGrabLoop::Grab grab, std::uint64_t number, std::shared_ptr<platform::FrameSink> sentThrough);
  void handleFailure(const std::string &reason);
  void watchdogTick();
  void handleDisplayReconfiguration();
  // Stops the run: its relay drops what the grab thread still posts, and the thread is joined.
  void endRun();

  AdaptiveFrameRatePolicy policy_;
  std::unique_ptr<platform::ScreenCaptureBackend> backend_;
  QualityProfile profile_ = QualityProfile::profile(QualityWireMode::automatic, 0, 0);
  bool running_ = false;
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  double backingScale_ = 1.0;
  int currentFPS_ = 30;
  std::int64_t deliveredFrames_ = 0;
  std::int64_t idleFrames_ = 0;
  std::int64_t framesWithoutDirtyInfo_ = 0;
  std::int64_t watchdogTicks_ = 0;
  std::optional<Clock::time_point> lastFrameAt_;
  std::optional<platform::CaptureArea> area_;
  std::unique_ptr<ScreenGrabLoop> loop_;
  std::shared_ptr<platform::MainThreadRelay> runRelay_;  // the running run's way to the main thread
  QTimer watchdog_;
  std::mutex sinkMutex_;
  // Guarded by sinkMutex_: the sink, the latest changed grab of the run sent the main thread's way
  // and the latest of those handled there.
  std::shared_ptr<platform::FrameSink> sink_;
  std::uint64_t postedNumber_ = 0;
  std::uint64_t handledNumber_ = 0;
};

}  // namespace farhand
