// A source of the host's picture: the screen capture, or the test picture.
//
// Lives on the main thread; every call and every callback happens there. start() either starts
// producing or returns the failure (it does nothing when already running); stop() stops and
// returns once no frame will be delivered any more; setTargetFPS() asks for another rate. A
// producer that makes its frames on a thread of its own may also send them from there straight
// into a frame sink (setFrameSink); such a frame is then reported through onSentFrame instead of
// onFrame. Frames are full-range NV12 buffers that the producer will not touch again once handed
// on. A failure after start() returned goes to onFailure, after which the producer is not running.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "FarHandCore/Capture/CaptureFailure.h"
#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Transport/FrameSink.h"
#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand {

class VideoFrameProducer : public QObject {
  Q_OBJECT

 public:
  using FrameCallback = std::function<void(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs)>;
  using SizeCallback = std::function<void(int width, int height, double scale)>;
  using FailureCallback = std::function<void(const CaptureFailure &failure)>;
  using SentFrameCallback = std::function<void(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs,
                                               const platform::FrameSink &sentThrough)>;

  using QObject::QObject;

  // Each changed frame to send.
  FrameCallback onFrame;
  // Each changed frame that already went into the frame sink `sentThrough` on the producer's thread.
  SentFrameCallback onSentFrame;
  // The pixel size of the frames and the display's backing scale, when set or changed.
  SizeCallback onSizeChange;
  // A failure after start() returned.
  FailureCallback onFailure;

  virtual OptionalError<CaptureFailure> start() = 0;
  virtual void stop() = 0;
  virtual void setTargetFPS(int fps) = 0;
  virtual bool isRunning() const = 0;
  // Where to send frames from the producer's own thread from now on (null: nowhere). A frame the
  // sink refuses goes to onFrame. Producers without a thread of their own ignore it.
  virtual void setFrameSink(std::shared_ptr<platform::FrameSink> sink) { (void)sink; }
};

}  // namespace farhand
