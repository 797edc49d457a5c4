/*
 * Pushes a connection's frames into an appsrc in front of an encoder, and decides for each frame
 * whether it is pushed, held, dropped or refused. submit() and offer() share offerLocked(), which
 * keeps the latest frame; connectionUp() and pushLatest() push that kept frame again. Each push
 * goes through pushLocked(), which needs the mutex held and sets caps, key-frame request and
 * bitrate before the buffer they are meant for.
 */
#include "Platform/WebRtcBinFrameSender.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <utility>

#include "FarHandCore/Transport/PixelBuffer.h"

namespace farhand::platform {
namespace {

// A black picture of the given size.
std::shared_ptr<const PixelBuffer> flatFrame(int width, int height) {
  // Luma 0 is black in full range, and chroma 128 is the neutral middle, so the picture has no
  // colour.
  auto frame = std::make_shared<PixelBuffer>(width, height);
  std::fill_n(frame->lumaData(), frame->chromaOffset(), uint8_t{0});
  std::fill_n(frame->chromaData(), frame->byteSize() - frame->chromaOffset(), uint8_t{128});
  return frame;
}

}  // namespace

WebRtcBinFrameSender::WebRtcBinFrameSender(GstElement *source, GstElement *encoder, unsigned baseBitrateKbps,
                                           std::shared_ptr<WebRtcBinStatistics::Counters> counters,
                                           std::function<void()> pushedFromSink)
    : counters_(std::move(counters)),
      pushedFromSink_(std::move(pushedFromSink)),
      source_(GST_ELEMENT(gst_object_ref(source))),
      encoder_(GST_ELEMENT(gst_object_ref(encoder))),
      baseBitrateKbps_(baseBitrateKbps),
      frameBitrate_(baseBitrateKbps) {}

WebRtcBinFrameSender::~WebRtcBinFrameSender() { close(); }

void WebRtcBinFrameSender::close() {
  // The pointers are swapped out under the lock and released after it, so no element teardown runs
  // with the mutex held. A second close, such as the destructor's, finds nulls.
  GstElement *source = nullptr;
  GstElement *encoder = nullptr;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    latest_.reset();
    source = std::exchange(source_, nullptr);
    encoder = std::exchange(encoder_, nullptr);
  }
  if (source) gst_object_unref(source);
  if (encoder) gst_object_unref(encoder);
}

FrameSink::Submission WebRtcBinFrameSender::submit(std::shared_ptr<const PixelBuffer> frame, std::int64_t timeNs) {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    outcome = offerLocked(std::move(frame), timeNs);
  }
  if (outcome == Outcome::pushed && pushedFromSink_) pushedFromSink_();
  // Held and dropped frames count as taken: only a closed sender tells the capture side to stop
  // submitting here.
  return outcome == Outcome::refused ? Submission::refused : Submission::taken;
}

WebRtcBinFrameSender::Outcome WebRtcBinFrameSender::offer(std::shared_ptr<const PixelBuffer> frame,
                                                          std::int64_t timeNs) {
  std::lock_guard lock(mutex_);
  return offerLocked(std::move(frame), timeNs);
}

WebRtcBinFrameSender::Outcome WebRtcBinFrameSender::offerLocked(std::shared_ptr<const PixelBuffer> frame,
                                                                std::int64_t timeNs) {
  if (closed_) return Outcome::refused;
  if (!frame || !active_) return Outcome::dropped;
  if (maxFps_ > 0 && lastPushNs_ != 0) {
    // A little jitter below the period is tolerated.
    const std::int64_t period = 1'000'000'000LL / maxFps_;
    // At 30 fps the period is 33,333,333 ns and the limit 24,999,999: a frame 20 ms after the last
    // is dropped, one 25 ms after it passes. A time earlier than the last push passes too, so a
    // clock that steps back cannot block the video.
    if (timeNs - lastPushNs_ < period * 3 / 4 && timeNs >= lastPushNs_) return Outcome::dropped;
  }
  // Reached only by frames that passed the rate check, so a dropped frame never becomes the one
  // repeated.
  latest_ = frame;
  if (!up_) {
    // The encoder is set up (0.1-0.3 s for x264) while ICE and DTLS are still at work. Flat,
    // because the encoder's rate control counts what it spends: the key frame of a busy screen
    // would run up a debt that the key frame forced when the connection is up, the first
    // picture the controller sees, then pays for in quality.
    if (!encoderPrimed_) {
      encoderPrimed_ = true;
      pushLocked(flatFrame(frame->width(), frame->height()), Push::encoderSetUp);
    }
    return Outcome::held;
  }
  // Only offered frames move this time. Repeats and the first key frame leave it alone, so they do
  // not cause the next new frame to be dropped.
  lastPushNs_ = timeNs;
  pushLocked(frame, Push::plain);
  return Outcome::pushed;
}

bool WebRtcBinFrameSender::pushLatest() {
  std::lock_guard lock(mutex_);
  if (closed_ || !up_ || !active_ || !latest_) return false;
  pushLocked(latest_, Push::plain);
  return true;
}

bool WebRtcBinFrameSender::connectionUp() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  // Set even when no frame is kept yet; the next one offered is then pushed directly.
  up_ = true;
  if (!latest_) return false;
  pushLocked(latest_, Push::keyFrame);
  return true;
}

void WebRtcBinFrameSender::setActive(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
}

void WebRtcBinFrameSender::setMaxFps(int fps) {
  std::lock_guard lock(mutex_);
  maxFps_ = std::max(fps, 0);
}

void WebRtcBinFrameSender::setEncodeSize(int width, int height) {
  std::lock_guard lock(mutex_);
  encodeWidth_ = width;
  encodeHeight_ = height;
}

void WebRtcBinFrameSender::setBaseBitrate(unsigned kbps) {
  std::lock_guard lock(mutex_);
  baseBitrateKbps_ = kbps;
}

void WebRtcBinFrameSender::pushLocked(const std::shared_ptr<const PixelBuffer> &frame, Push push) {
  // Caps are sent only when the size changes, and ahead of the first buffer of that size.
  if (frame->width() != sourceWidth_ || frame->height() != sourceHeight_) {
    sourceWidth_ = frame->width();
    sourceHeight_ = frame->height();
    // Full range (0-255) kept end to end; a nominal 30/1 rate avoids the latency of a variable rate.
    GstCaps *caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "NV12", "width", G_TYPE_INT, sourceWidth_, "height",
                            G_TYPE_INT, sourceHeight_, "framerate", GST_TYPE_FRACTION, EncoderFrameBitrate::nominalFps,
                            1, "colorimetry", G_TYPE_STRING, "1:4:0:0", nullptr);
    gst_app_src_set_caps(GST_APP_SRC(source_), caps);
    gst_caps_unref(caps);
  }
  if (push == Push::keyFrame) {
    // The request travels upstream, so it enters the encoder at its output pad. It goes before the
    // buffer, so that this frame can become the key frame.
    GstPad *output = gst_element_get_static_pad(encoder_, "src");
    gst_pad_send_event(output, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(output);
  }
  if (const auto bitrate = frameBitrate_.beforeFrame(baseBitrateKbps_, std::chrono::steady_clock::now())) {
    g_object_set(encoder_, "bitrate", *bitrate, nullptr);
  }
  // The buffer wraps the pixels without copying them. This heap-held pointer keeps the frame alive
  // until GStreamer frees the memory, on whichever thread; read-only, because others share the
  // frame.
  auto *keep = new std::shared_ptr<const PixelBuffer>(frame);
  GstBuffer *buffer = gst_buffer_new_wrapped_full(
      GST_MEMORY_FLAG_READONLY, const_cast<uint8_t *>(frame->data()), frame->byteSize(), 0, frame->byteSize(), keep,
      [](gpointer data) { delete static_cast<std::shared_ptr<const PixelBuffer> *>(data); });
  // The frame's own plane offset and strides are attached, since they may differ from the layout
  // GStreamer derives from the caps.
  gsize offsets[GST_VIDEO_MAX_PLANES] = {0, frame->chromaOffset(), 0, 0};
  gint strides[GST_VIDEO_MAX_PLANES] = {frame->lumaStride(), frame->chromaStride(), 0, 0};
  gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12,
                                 static_cast<guint>(frame->width()), static_cast<guint>(frame->height()), 2, offsets,
                                 strides);
  if (push == Push::encoderSetUp) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DROPPABLE);
  counters_->encodedWidth.store(encodeWidth_ > 0 ? encodeWidth_ : frame->width());
  counters_->encodedHeight.store(encodeHeight_ > 0 ? encodeHeight_ : frame->height());
  // Takes ownership of the buffer.
  gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
}

}  // namespace farhand::platform
