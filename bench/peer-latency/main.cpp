// Glass to glass on loopback beside its floor, the same frames in the same run.
//
// Every frame is drawn on the X display in $DISPLAY (a band pattern that changes the whole picture,
// a moving bar and the frame's number as a bar code in the top-left corner), then read back as the
// host's screen capture does it: an MIT-SHM grab of the whole capture size on a connection of its
// own, scaled to the size the quality mode caps and converted to full-range NV12 by the host's
// converter into a pooled buffer, without another copy. From there:
//   floor - the same encoder settings and decoder as the peer connection's chains in one pipeline
//           (appsrc wrapping the buffer, x264enc, h264parse, avdec_h264 with slice threads, I420),
//           no RTP, DTLS, SCTP or ICE;
//   path  - a host PeerSession, given the mode's quality profile, sending to a controller
//           PeerSession over WebRTC on loopback.
// Both ends bring the decoded picture to 32-bit RGB as the controller's view does (its own
// conversion, full-range matrix), at the size the view shows it (--window: aspect-fit into the
// view's size and scaled there; without it the encoded size), and read the bar code from it (its
// blocks shrink with the picture).
// A sample is the time from the drawing's XSync to that read.
//
// Floor and path frames alternate, each waited for before the next and each kind at the frame
// rate, so both meet the same load and neither competes with the other. Prints p50, p95 and max
// of both (and of the grab and of the scaling and conversion alone), the ratios against the goals
// (path p50 at most 1.25x and p95 at most 1.5x the floor's), and one line for scripts:
// "floor-ms p50 P p95 Q max M capture WxH encoded WxH shown WxH".
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../../tools/ToolCommandLine.h"
#include "../Percentile.h"
#include "FarHandCore/Capture/ScreenFrameConverter.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/PixelBufferPool.h"
#include "FarHandCore/Transport/QualityProfile.h"
#include "FarHandCore/Transport/RemoteVideoLayer.h"
#include "Platform/EncoderFrameBitrate.h"
#include "Platform/WebRtcBinPeerConnectionFactory.h"
#include "Platform/X11/XShmScreenGrabber.h"
#include "TolvaneCore/SdpAuth.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xlib.h>

namespace {

using tamberlowen::bench::percentile;

using Clock = std::chrono::steady_clock;
constexpr int kBits = 20;
constexpr int kBlock = 32;

constexpr const char *kUsage =
    "usage: bench-peer-latency [--size WxH] [--quality auto|sharp|smooth] [--window WxH] [--fps N] [--frames N]\n"
    "                          [--still S]\n"
    "  --size WxH     the host's screen (capture) size, even, at least 640x128 (default 1920x1080);\n"
    "                 the X display in $DISPLAY must be at least that large\n"
    "  --quality M    the quality mode whose size cap and bitrate apply (default auto: width at most\n"
    "                 1920; sharp 2560; smooth 1280)\n"
    "  --window WxH   the size of the view the picture is shown in (the controller's remote screen):\n"
    "                 converted to RGB aspect-fit and scaled to it, as the view does (default: at the\n"
    "                 encoded size)\n"
    "  --fps N        frames of each kind per second (default 30)\n"
    "  --frames N     measured frames of each kind (default 300)\n"
    "  --still S      a still screen of S seconds (0.01 to 60) before every measured frame, so each\n"
    "                 one meets threads and caches as a change after a pause does (default none)\n"
    "Run it under tests/support/with-xvfb.sh [--size WxH].\n";

struct Options {
  int width = 1920;  // the capture size
  int height = 1080;
  farhand::QualityWireMode mode = farhand::QualityWireMode::automatic;
  QSize window;  // empty: the picture is shown at the encoded size
  int fps = 30;
  int frames = 300;
  double still = 0;  // seconds of nothing before every measured frame; 0: frames at the rate only
};

double millis(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  return true;
}

// Decoded frame numbers and when they were read, from whichever thread decodes.
struct Arrivals {
  std::mutex mutex;
  std::map<int, Clock::time_point> seen;
  int count = 0;
  void record(int code) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    seen.emplace(code, now);
    ++count;
  }
  std::optional<Clock::time_point> take(int code) {
    std::lock_guard lock(mutex);
    auto found = seen.find(code);
    if (found == seen.end()) return std::nullopt;
    auto at = found->second;
    seen.erase(seen.begin(), std::next(found));
    return at;
  }
  int total() {
    std::lock_guard lock(mutex);
    return count;
  }
};

// What a view does with a decoded picture: the view's own conversion (full-range I420 to 32-bit
// RGB, at the size the view shows it); then the bar code is read from the green channel, around
// the middle of each block as the scaling on the way moved it. One per decoding thread.
class PictureReader {
 public:
  PictureReader(Arrivals &arrivals, int captureWidth, QSize window) : arrivals_(arrivals), captureWidth_(captureWidth) {
    content_.setArea(window);
  }
  void read(const uint8_t *y, int strideY, const uint8_t *u, int strideU, const uint8_t *v, int strideV, int width,
            int height) {
    if (!content_.show(farhand::I420Planes{y, u, v, strideY, strideU, strideV, width, height}, 0)) return;
    const QImage picture = content_.latest();
    const double factor = static_cast<double>(picture.width()) / captureWidth_;
    const int reach = std::max(1, static_cast<int>(kBlock / 8 * factor));
    const int middleRow = static_cast<int>(kBlock / 2 * factor);
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
      const int middleColumn = static_cast<int>((bit * kBlock + kBlock / 2) * factor);
      int sum = 0, count = 0;
      for (int row = middleRow - reach; row < middleRow + reach; ++row)
        for (int column = middleColumn - reach; column < middleColumn + reach; ++column, ++count)
          sum += qGreen(picture.pixel(column, row));
      if (sum / count > 128) number |= 1 << bit;
    }
    arrivals_.record(number);
  }

 private:
  Arrivals &arrivals_;
  int captureWidth_;
  farhand::RemoteVideoLayerContent content_;
};

// Wall time of the host's capture stages, one entry per measured floor frame.
struct CaptureTimes {
  std::vector<double> grab;
  std::vector<double> convert;
};

// --- the host's screen: drawn on by us, read back by the host's capture ---

class Screen {
 public:
  explicit Screen(const Options &options) : options_(options) {}
  ~Screen() {
    if (display_ == nullptr) return;
    // Xlib keeps a GC's client-side copy until it is freed, even when the display closes.
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }

  // What went wrong, or nothing.
  std::optional<std::string> open() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return "no X display ($DISPLAY); run it under tests/support/with-xvfb.sh";
    const int screen = DefaultScreen(display_);
    if (DisplayWidth(display_, screen) < options_.width || DisplayHeight(display_, screen) < options_.height)
      return "the X display is smaller than the size asked for";
    if (DefaultDepth(display_, screen) < 24) return "the X display is not 24-bit";
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, screen);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(options_.width),
                            static_cast<unsigned>(options_.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window_);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    XSync(display_, False);
    auto opened = farhand::platform::XShmScreenGrabber::open();
    if (auto *grabber = std::get_if<std::unique_ptr<farhand::platform::ScreenGrabber>>(&opened)) {
      grabber_ = std::move(*grabber);
    } else {
      return "the host's capture does not open on this display";
    }
    return std::nullopt;
  }

  // Draws frame `number` and waits until the server has.
  void draw(int number) {
    const int width = options_.width, height = options_.height;
    for (int y = 0; y < height; y += 8) {
      const unsigned long level = 40 + static_cast<unsigned long>((3 * number + y / 8) % 128);
      XSetForeground(display_, gc_, level * 0x010101);
      XFillRectangle(display_, window_, gc_, 0, y, static_cast<unsigned>(width), 8);
    }
    XSetForeground(display_, gc_, 0xf0f0f0);
    XFillRectangle(display_, window_, gc_, (11 * number) % width, 2 * kBlock, 60, static_cast<unsigned>(height));
    for (int bit = 0; bit < kBits; ++bit) {
      XSetForeground(display_, gc_, (number >> bit) & 1 ? 0xffffff : 0x000000);
      XFillRectangle(display_, window_, gc_, bit * kBlock, 0, kBlock, kBlock);
    }
    XSync(display_, False);
  }

  // Grabs the whole capture size and scales and converts it into `frame` (of the encoded size);
  // false when the grab failed. Adds the stages' times to `times` when given.
  bool capture(farhand::PixelBuffer &frame, CaptureTimes *times) {
    const auto start = Clock::now();
    auto grabbed = grabber_->grab(farhand::platform::CaptureArea{0, 0, options_.width, options_.height});
    const auto *image = std::get_if<farhand::platform::GrabbedImage>(&grabbed);
    if (image == nullptr) return false;
    const auto read = Clock::now();
    converter_.convert(image->pixels, image->stride, image->width, image->height, frame);
    if (times) {
      times->grab.push_back(millis(read - start));
      times->convert.push_back(millis(Clock::now() - read));
    }
    return true;
  }

 private:
  const Options &options_;
  Display *display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  std::unique_ptr<farhand::platform::ScreenGrabber> grabber_;
  farhand::ScreenFrameConverter converter_;
};

// --- the floor: the peer connection's encoder and decoder in one pipeline ---

GstFlowReturn onFloorSample(GstAppSink *sink, gpointer data) {
  GstSample *sample = gst_app_sink_pull_sample(sink);
  GstVideoInfo info;
  GstVideoFrame frame;
  if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
      gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
    static_cast<PictureReader *>(data)->read(
        static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
        static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
        static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2),
        GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame));
    gst_video_frame_unmap(&frame);
  }
  if (sample) gst_sample_unref(sample);
  return GST_FLOW_OK;
}

class Floor {
 public:
  Floor(const Options &options, const farhand::QualityProfile &profile)
      : reader_(arrivals, options.width, options.window),
        baseKbps_(static_cast<unsigned>(profile.maxBitrateBps / 1000)),
        frameBitrate_(baseKbps_) {
    // The sender's settings of WebRtcBinPeerConnection (leaky appsrc, x264enc, each frame's
    // bitrate after the time since the last) and the receiver's (h264parse, avdec_h264 with slice
    // threads, I420); the frames come at the encoded size already, so the sender's scaler would
    // pass them through and is left out.
    const std::string description =
        "appsrc name=source is-live=true format=time do-timestamp=true block=false max-buffers=2 leaky-type=2 "
        "caps=video/x-raw,format=NV12,width=" +
        std::to_string(profile.encodeWidth) + ",height=" + std::to_string(profile.encodeHeight) +
        ",framerate=" + std::to_string(farhand::platform::EncoderFrameBitrate::nominalFps) +
        "/1,colorimetry=1:4:0:0 ! x264enc name=encoder tune=zerolatency speed-preset=ultrafast bitrate=" +
        std::to_string(baseKbps_) +
        " key-int-max=300 threads=4 aud=false ! video/x-h264,profile=constrained-baseline ! h264parse ! "
        "avdec_h264 thread-type=slice ! videoconvert ! video/x-raw,format=I420 ! "
        "appsink name=sink sync=false max-buffers=4 drop=true";
    GError *error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline_) return;
    source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
    encoder_ = gst_bin_get_by_name(GST_BIN(pipeline_), "encoder");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onFloorSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &reader_, nullptr);
    gst_object_unref(sink);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~Floor() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(source_);
    gst_object_unref(encoder_);
    gst_object_unref(pipeline_);
  }
  bool ok() const { return pipeline_ != nullptr; }

  // The buffer's memory goes into the pipeline as it is, as the peer connection's does.
  void push(std::shared_ptr<const farhand::PixelBuffer> frame) {
    if (const auto kbps = frameBitrate_.beforeFrame(baseKbps_, std::chrono::steady_clock::now())) {
      g_object_set(encoder_, "bitrate", *kbps, nullptr);
    }
    auto *keep = new std::shared_ptr<const farhand::PixelBuffer>(frame);
    GstBuffer *buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, const_cast<uint8_t *>(frame->data()), frame->byteSize(), 0, frame->byteSize(), keep,
        [](gpointer data) { delete static_cast<std::shared_ptr<const farhand::PixelBuffer> *>(data); });
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0, frame->chromaOffset(), 0, 0};
    gint strides[GST_VIDEO_MAX_PLANES] = {frame->lumaStride(), frame->chromaStride(), 0, 0};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12,
                                   static_cast<guint>(frame->width()), static_cast<guint>(frame->height()), 2, offsets,
                                   strides);
    gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
  }

  Arrivals arrivals;

 private:
  PictureReader reader_;
  GstElement *pipeline_ = nullptr;
  GstElement *encoder_ = nullptr;
  const unsigned baseKbps_;
  farhand::platform::EncoderFrameBitrate frameBitrate_;
  GstElement *source_ = nullptr;
};

// --- the path: two peer sessions on loopback ---

struct PathReader : farhand::VideoRenderer {
  PathReader(Arrivals &arrivals, int captureWidth, QSize window) : reader(arrivals, captureWidth, window) {}
  void setSize(int, int) override {}
  void renderFrame(const farhand::VideoFrame &frame) override {
    if (const auto *p = frame.i420())
      reader.read(p->dataY, p->strideY, p->dataU, p->strideU, p->dataV, p->strideV, p->width, p->height);
  }
  PictureReader reader;
};

struct Side : farhand::PeerSessionDelegate {
  std::unique_ptr<farhand::PeerSession> session;
  Side *peer = nullptr;
  PathReader *reader = nullptr;
  std::shared_ptr<farhand::RemoteVideoTrack> track;
  std::vector<QCoro::Task<farhand::OptionalError<farhand::PeerSessionError>>> relays;
  ~Side() override {
    if (track && reader) track->removeRenderer(reader);
  }
  void didCreateLocalDescription(farhand::PeerSession &, const std::string &, const std::string &, bool) override {}
  void didGatherCandidate(farhand::PeerSession &, const std::string &candidate, const std::optional<std::string> &mid,
                          std::optional<int> index) override {
    relays.push_back(peer->session->addCandidate(candidate, mid, index));
  }
  void didChangeICEState(farhand::PeerSession &, TolvaneCore::ICELinkState) override {}
  void didOpenDataChannel(farhand::PeerSession &, const std::string &) override {}
  void didReceiveCtrl(farhand::PeerSession &, const farhand::Envelope &) override {}
  void peerSessionDidReceiveRemoteVideo(farhand::PeerSession &session) override {
    track = session.remoteVideoTrack();
    if (reader) track->addRenderer(reader);
  }
};

QCoro::Task<bool> negotiate(Side &controller, Side &host) {
  auto offer = co_await controller.session->createOffer(false);
  if (!offer) co_return false;
  if (co_await host.session->setRemoteDescription("offer", offer->sdp, TolvaneCore::SdpAuth::fingerprints(offer->sdp)))
    co_return false;
  auto answer = co_await host.session->createAnswer();
  if (!answer) co_return false;
  co_return !co_await controller.session->setRemoteDescription("answer", answer->sdp,
                                                               TolvaneCore::SdpAuth::fingerprints(answer->sdp));
}

// "WxH" as a size; none unless both are whole numbers and nothing follows (the callers check the
// range).
std::optional<QSize> sizeOf(const std::string &value) {
  int width = 0, height = 0;
  char end = 0;
  if (std::sscanf(value.c_str(), "%dx%d%c", &width, &height, &end) != 2) return std::nullopt;
  return QSize(width, height);
}

std::optional<Options> parse(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (argument == "--size") {
      const auto size = sizeOf(value);
      if (!size) return std::nullopt;
      options.width = size->width();
      options.height = size->height();
    } else if (argument == "--quality") {
      const auto mode = farhand::qualityWireModeFromRawValue(value);
      if (!mode) return std::nullopt;
      options.mode = *mode;
    } else if (argument == "--window") {
      const auto size = sizeOf(value);
      if (!size || size->isEmpty()) return std::nullopt;
      options.window = *size;
    } else if (argument == "--fps") {
      options.fps = std::atoi(value.c_str());
    } else if (argument == "--frames") {
      options.frames = std::atoi(value.c_str());
    } else if (argument == "--still") {
      char end = 0;
      if (std::sscanf(value.c_str(), "%lf%c", &options.still, &end) != 1 || !(options.still >= 0.01) ||
          options.still > 60) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  // Even sizes: NV12 halves the chroma both ways, and the encoder wants even sizes.
  if (options.width < kBits * kBlock || options.height < 4 * kBlock || options.width % 2 != 0 ||
      options.height % 2 != 0 || options.fps < 1 || options.frames < 1) {
    return std::nullopt;
  }
  return options;
}

int fail(const std::string &why) {
  std::fprintf(stderr, "bench-peer-latency: %s\n", why.c_str());
  return 1;
}

// Builds the two peer sessions over loopback (the controller's video read by `reader`), applies
// the host's profile and negotiates; false when a session does not start, or the negotiation fails
// or takes over 20 s.
bool connectSides(Side &controller, Side &host, const farhand::QualityProfile &profile, PathReader &reader) {
  controller.reader = &reader;
  farhand::PeerSessionOptions peerOptions;
  peerOptions.pinLoopbackForTests = true;
  controller.session = std::make_unique<farhand::PeerSession>(
      std::vector<farhand::ICEServerSpec>{}, true, farhand::PeerMediaRole::receiveScreen, false,
      farhand::platform::WebRtcBinPeerConnectionFactory::shared(), peerOptions);
  host.session = std::make_unique<farhand::PeerSession>(
      std::vector<farhand::ICEServerSpec>{}, false, farhand::PeerMediaRole::sendScreen, false,
      farhand::platform::WebRtcBinPeerConnectionFactory::shared(), peerOptions);
  controller.peer = &host;
  host.peer = &controller;
  controller.session->setDelegate(&controller);
  host.session->setDelegate(&host);
  for (Side *side : {&controller, &host}) {
    if (const auto failed = side->session->start()) {
      std::fprintf(stderr, "bench-peer-latency: a peer session did not start: %s\n", failed->text().c_str());
      return false;
    }
  }
  host.session->apply(profile);
  std::optional<bool> negotiated;
  auto driver = [](Side *c, Side *h, std::optional<bool> *out) -> QCoro::Task<void> {
    *out = co_await negotiate(*c, *h);
  }(&controller, &host, &negotiated);
  return runUntil([&] { return negotiated.has_value(); }, std::chrono::seconds(20)) && *negotiated;
}

using Push = std::function<void(std::shared_ptr<const farhand::PixelBuffer>)>;

// Draws, captures and hands on numbered frames, and times them back.
class FrameRunner {
 public:
  FrameRunner(Screen &screen, const Options &options, const farhand::QualityProfile &profile)
      : screen_(screen),
        pool_(profile.encodeWidth, profile.encodeHeight),
        period_(std::chrono::nanoseconds(1'000'000'000LL / options.fps)) {}

  // One frame: drawn, captured, handed on; answers its glass-to-glass time, or none when lost.
  // Frames of one kind keep at least a frame period apart (the peer connection drops faster ones).
  // A recorded frame's capture times are kept.
  std::optional<double> frame(Arrivals &arrivals, const Push &push, Clock::time_point &last, bool record) {
    runUntil([&] { return Clock::now() >= last + period_; }, std::chrono::seconds(1));
    const int code = number_++;
    screen_.draw(code);
    const auto drawn = last = Clock::now();
    auto buffer = pool_.take();
    if (!screen_.capture(*buffer, record ? &stages_ : nullptr)) return std::nullopt;
    if (record) captureMs_.push_back(millis(Clock::now() - drawn));
    push(std::move(buffer));
    std::optional<Clock::time_point> read;
    if (!runUntil([&] { return (read = arrivals.take(code)).has_value(); }, std::chrono::seconds(2)))
      return std::nullopt;
    return millis(*read - drawn);
  }

  // Until the connection is up, the first key frames came and both decoders settled: a timed
  // frame through the floor and an untimed one through the path, a frame period apart. False when
  // no video came through the peer connection within 30 s.
  bool warmUp(Arrivals &floorArrivals, const Push &toFloor, Arrivals &pathArrivals, const Push &toPath) {
    const auto warmUpEnd = Clock::now() + std::chrono::seconds(30);
    int warmFrames = 0;
    while (pathArrivals.total() < 15 || floorArrivals.total() < 15 || warmFrames < 30) {
      if (Clock::now() > warmUpEnd) return false;
      const auto start = Clock::now();
      (void)frame(floorArrivals, toFloor, lastFloorFrame, false);  // warming up: not measured
      const int code = number_++;
      screen_.draw(code);
      auto buffer = pool_.take();
      if (screen_.capture(*buffer, nullptr)) toPath(std::move(buffer));
      lastPathFrame = Clock::now();
      runUntil([&] { return Clock::now() >= start + period_; }, std::chrono::seconds(1));
      ++warmFrames;
    }
    return true;
  }

  const std::vector<double> &captureMs() const { return captureMs_; }
  const CaptureTimes &stages() const { return stages_; }

  Clock::time_point lastFloorFrame, lastPathFrame;

 private:
  Screen &screen_;
  farhand::PixelBufferPool pool_;
  std::chrono::nanoseconds period_;
  int number_ = 1;
  std::vector<double> captureMs_;
  CaptureTimes stages_;
};

struct Measured {
  std::vector<double> floorMs, pathMs;
  int lostFloor = 0, lostPath = 0;
};

// Lets `seconds` pass in the event loop without polling, so the process sleeps as the application
// does on a still screen.
void stayStill(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)), &loop, &QEventLoop::quit);
  loop.exec();
}

// `frames` rounds of one frame through the floor and one through the path; which goes first
// alternates, so neither always follows the other's work. With `still`, each frame follows that
// many seconds of nothing.
Measured measure(FrameRunner &runner, int frames, double still, Arrivals &floorArrivals, const Push &toFloor,
                 Arrivals &pathArrivals, const Push &toPath) {
  Measured measured;
  for (int i = 0; i < frames; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      if (still > 0) stayStill(still);
      const bool floorTurn = (turn == 0) == (i % 2 == 0);
      const auto latency = floorTurn ? runner.frame(floorArrivals, toFloor, runner.lastFloorFrame, true)
                                     : runner.frame(pathArrivals, toPath, runner.lastPathFrame, false);
      auto &into = floorTurn ? measured.floorMs : measured.pathMs;
      if (latency) {
        into.push_back(*latency);
      } else {
        ++(floorTurn ? measured.lostFloor : measured.lostPath);
      }
    }
  }
  return measured;
}

void report(const Options &options, const farhand::QualityProfile &profile, const Measured &measured,
            const FrameRunner &runner) {
  const auto row = [](const char *name, const std::vector<double> &values) {
    std::printf("  %-50s %7.1f %7.1f %7.1f\n", name, percentile(values, 0.5), percentile(values, 0.95),
                percentile(values, 1.0));
  };
  char pace[64];
  if (options.still > 0) {
    std::snprintf(pace, sizeof pace, "each after %.2f s still", options.still);
  } else {
    std::snprintf(pace, sizeof pace, "%d fps", options.fps);
  }
  const auto &floorMs = measured.floorMs;
  const auto &pathMs = measured.pathMs;
  const QSize shown = farhand::RemoteVideoLayerContent::conversionSize(QSize(profile.encodeWidth, profile.encodeHeight),
                                                                       options.window);
  std::printf(
      "glass to glass, screen %dx%d captured whole, quality %s encoded at %dx%d (%d kbit/s), shown at %dx%d, %s: "
      "%zu frames through each (%d and %d lost), interleaved\n",
      options.width, options.height, std::string(farhand::rawValue(options.mode)).c_str(), profile.encodeWidth,
      profile.encodeHeight, static_cast<int>(profile.maxBitrateBps / 1000), shown.width(), shown.height(), pace,
      floorMs.size(), measured.lostFloor, measured.lostPath);
  std::printf("  %-50s %7s %7s %7s\n", "ms", "p50", "p95", "max");
  row("floor: capture, scale+convert, encode, decode, view", floorMs);
  row("  of which capture, scaling and conversion", runner.captureMs());
  row("    grab of the whole screen", runner.stages().grab);
  row("    scaling and conversion to NV12", runner.stages().convert);
  row("peer path: the same through WebRTC on loopback", pathMs);
  const double p50 = percentile(pathMs, 0.5) / percentile(floorMs, 0.5);
  const double p95 = percentile(pathMs, 0.95) / percentile(floorMs, 0.95);
  std::printf("path / floor: p50 %.2f (goal at most 1.25)%s, p95 %.2f (goal at most 1.50)%s\n", p50,
              p50 <= 1.25 ? "" : " - missed", p95, p95 <= 1.5 ? "" : " - missed");
  std::printf("floor-ms p50 %.2f p95 %.2f max %.2f capture %dx%d encoded %dx%d shown %dx%d\n", percentile(floorMs, 0.5),
              percentile(floorMs, 0.95), percentile(floorMs, 1.0), options.width, options.height, profile.encodeWidth,
              profile.encodeHeight, shown.width(), shown.height());
}

int run(const Options &options) {
  Screen screen(options);
  if (const auto failed = screen.open()) return fail(*failed);
  // The profile the host builds for this mode and screen: the encoded size and the bitrate.
  const auto profile = farhand::QualityProfile::profile(options.mode, options.width, options.height);
  Floor floor(options, profile);
  if (!floor.ok()) return fail("the floor's pipeline did not build");

  Arrivals pathArrivals;
  PathReader pathReader(pathArrivals, options.width, options.window);
  Side controller;
  Side host;
  if (!connectSides(controller, host, profile, pathReader)) return fail("negotiation failed");

  FrameRunner runner(screen, options, profile);
  const Push toFloor = [&](std::shared_ptr<const farhand::PixelBuffer> buffer) { floor.push(std::move(buffer)); };
  const Push toPath = [&](std::shared_ptr<const farhand::PixelBuffer> buffer) {
    host.session->submit(std::move(buffer), Clock::now().time_since_epoch().count());
  };
  if (!runner.warmUp(floor.arrivals, toFloor, pathArrivals, toPath))
    return fail("no video came through the peer connection");
  const Measured measured =
      measure(runner, options.frames, options.still, floor.arrivals, toFloor, pathArrivals, toPath);
  if (controller.track) controller.track->removeRenderer(&pathReader);
  controller.track.reset();
  controller.session->close();
  host.session->close();
  if (measured.floorMs.empty() || measured.pathMs.empty()) return fail("no frame came back");
  report(options, profile, measured, runner);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (const auto answered = ToolCommandLine::answerHelp(argc, argv, kUsage)) return *answered;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "bench-peer-latency",
                                                                {{"--size", true},
                                                                 {"--quality", true},
                                                                 {"--window", true},
                                                                 {"--fps", true},
                                                                 {"--frames", true},
                                                                 {"--still", true}}))
    return *refused;
  const auto options = parse(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  return run(*options);
}
