// The host's frames on their way into one connection's encoder: the rules of what is pushed when,
// and the pushes themselves, for the main thread (frames, still repeats, key frames) and for a
// capture thread (as the connection's FrameSink) alike.
//
// Any thread. One mutex orders every push, so the encoder gets frames in the order the rules took
// them and a repeat is always of the latest frame, whichever thread pushed it. Frames are held (the
// latest kept) until connectionUp(); the first frame before that sends a flat picture of its size
// at once, marked droppable, so the encoder is set up while the connection is still being made
// (the connection drops what the encoder makes of it). Frames above the highest rate are dropped.
// After close() nothing is pushed and submit() refuses. When a frame submitted through the sink is
// pushed, `pushedFromSink` runs on the submitting thread after the mutex is released: it must only
// post (the connection moves its still repeats from there).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "FarHandCore/Transport/FrameSink.h"
#include "Platform/EncoderFrameBitrate.h"
#include "Platform/WebRtcBinStatistics.h"

typedef struct _GstElement GstElement;

namespace farhand::platform {

class WebRtcBinFrameSender final : public FrameSink {
 public:
  enum class Outcome {
    pushed,   // into the encoder's source
    held,     // kept until the connection is up
    dropped,  // above the highest rate, or the video is inactive
    refused,  // closed
  };

  // `source` is the appsrc the frames go into and `encoder` the x264enc after it (the sender holds
  // a reference to each until close()); `counters` gets the encoded size of each frame pushed.
  WebRtcBinFrameSender(GstElement *source, GstElement *encoder, unsigned baseBitrateKbps,
                       std::shared_ptr<WebRtcBinStatistics::Counters> counters, std::function<void()> pushedFromSink);
  ~WebRtcBinFrameSender() override;
  WebRtcBinFrameSender(const WebRtcBinFrameSender &) = delete;
  WebRtcBinFrameSender &operator=(const WebRtcBinFrameSender &) = delete;

  Submission submit(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) override;
  // The same rules for the main thread, which moves its own still repeats on `pushed`.
  Outcome offer(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs);
  // Pushes the latest frame again (a still repeat; the picture a key-frame request needs). False
  // when nothing was pushed: not up, inactive, closed, or no frame yet.
  bool pushLatest();
  // The connection is up: frames are pushed from now on, and the latest, if any, as a key frame at
  // once (true when pushed).
  bool connectionUp();
  void setActive(bool active);
  // Frames closer together than 3/4 of this rate's period are dropped; 0 for no limit.
  void setMaxFps(int fps);
  // The size the encoder gets the frames in (0 x 0: as they come), for the counters only.
  void setEncodeSize(int width, int height);
  // The encoder's bitrate for a nominal frame time; each frame gets the budget of the time since
  // the previous one (EncoderFrameBitrate).
  void setBaseBitrate(unsigned kbps);
  void close();

 private:
  Outcome offerLocked(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs);
  enum class Push { plain, keyFrame, encoderSetUp };
  void pushLocked(const std::shared_ptr<const PixelBuffer> &frame, Push push);

  const std::shared_ptr<WebRtcBinStatistics::Counters> counters_;
  const std::function<void()> pushedFromSink_;
  std::mutex mutex_;
  // All below guarded by mutex_.
  GstElement *source_ = nullptr;
  GstElement *encoder_ = nullptr;
  bool closed_ = false;
  bool up_ = false;
  bool active_ = true;
  bool encoderPrimed_ = false;
  std::shared_ptr<const PixelBuffer> latest_;
  std::int64_t lastPushNs_ = 0;
  int maxFps_ = 0;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int encodeWidth_ = 0;
  int encodeHeight_ = 0;
  unsigned baseBitrateKbps_;
  EncoderFrameBitrate frameBitrate_;
};

}  // namespace farhand::platform
