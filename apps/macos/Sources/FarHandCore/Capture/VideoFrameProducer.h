// A source of the host's picture: the screen capture, or the test picture.
//
// Lives on the main thread; every call and every callback happens there. start() either starts
// producing or returns the failure (it does nothing when already running); stop() stops and
// returns once no frame will be delivered any more; setTargetFPS() asks for another rate. Frames
// are full-range NV12 buffers that the producer will not touch again once handed on. A failure
// after start() returned goes to onFailure, after which the producer is not running.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "FarHandCore/Capture/CaptureFailure.h"
#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

class VideoFrameProducer : public QObject {
  Q_OBJECT

 public:
  using FrameCallback = std::function<void(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs)>;
  using SizeCallback = std::function<void(int width, int height, double scale)>;
  using FailureCallback = std::function<void(const CaptureFailure &failure)>;

  using QObject::QObject;

  // Each changed frame to send.
  FrameCallback onFrame;
  // The pixel size of the frames and the display's backing scale, when set or changed.
  SizeCallback onSizeChange;
  // A failure after start() returned.
  FailureCallback onFailure;

  virtual OptionalError<CaptureFailure> start() = 0;
  virtual void stop() = 0;
  virtual void setTargetFPS(int fps) = 0;
  virtual bool isRunning() const = 0;
};

}  // namespace farhand
