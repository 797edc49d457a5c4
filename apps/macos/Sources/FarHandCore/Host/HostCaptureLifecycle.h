// The host's capture for a session: the frame source started with the peer connection, its size
// changes and failures, the Screen Recording retry and the ICE path sampling.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// frame producer, captureState, localDisplay and lastICEPath live in the coordinator; the retry
// and the sampling tasks live here.
#pragma once

#include <memory>

#include "FarHandCore/Signaling/TaskCancellation.h"

namespace farhand {

class SessionCoordinator;

class HostCaptureLifecycle {
 public:
  explicit HostCaptureLifecycle(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
  HostCaptureLifecycle(const HostCaptureLifecycle &) = delete;
  HostCaptureLifecycle &operator=(const HostCaptureLifecycle &) = delete;
  ~HostCaptureLifecycle();

  // Creates and starts the frame source unless one exists.
  void startCapture();
  // Cancels the retry and the sampling; drops a running source (captureState idle). Without a
  // source captureState keeps its value.
  void stopCapture();

 private:
  SessionCoordinator &coordinator_;
  std::shared_ptr<TaskCancellation> captureRetry_;
  std::shared_ptr<TaskCancellation> icePathSampler_;
};

}  // namespace farhand
