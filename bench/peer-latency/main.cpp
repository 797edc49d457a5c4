// Glass-to-glass latency of the peer path on loopback: a host PeerSession encodes 1920x1080 frames
// at 30 fps, a controller PeerSession decodes them; each frame carries its number as a bar code in
// the picture, read back from the decoded frame. Beside it, the same frames through the same
// encoder and decoder alone (no RTP, DTLS or ICE). Each iteration is one frame; the figure is the
// ratio of the two median latencies, printed at the end.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>

#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/PixelBufferPool.h"
#include "TolvaneCore/SdpAuth.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBits = 20;
constexpr int kBlock = 32;
constexpr auto kFramePeriod = std::chrono::microseconds(33'333);

std::vector<double> glassToGlassMs;
std::vector<double> codecOnlyMs;

// Decoded frame numbers and when they were seen, from whichever thread decodes.
struct Arrivals {
  std::mutex mutex;
  std::map<int, Clock::time_point> seen;
  void record(int code) {
    std::lock_guard lock(mutex);
    seen.emplace(code, Clock::now());
  }
  std::optional<Clock::time_point> take(int code) {
    std::lock_guard lock(mutex);
    auto found = seen.find(code);
    if (found == seen.end()) return std::nullopt;
    auto at = found->second;
    seen.erase(seen.begin(), std::next(found));
    return at;
  }
};

void drawFrame(farhand::PixelBuffer &buffer, int number) {
  for (int y = 0; y < kHeight; ++y) {
    std::memset(buffer.lumaData() + y * buffer.lumaStride(), 40 + (3 * number + y) % 128, kWidth);
  }
  const int x0 = (11 * number) % kWidth;
  for (int y = kBlock * 2; y < kHeight; ++y) {
    std::memset(buffer.lumaData() + y * buffer.lumaStride() + x0, 235, std::min(60, kWidth - x0));
  }
  for (int bit = 0; bit < kBits; ++bit) {
    const uint8_t value = (number >> bit) & 1 ? 235 : 16;
    for (int y = 0; y < kBlock; ++y)
      std::memset(buffer.lumaData() + y * buffer.lumaStride() + bit * kBlock, value, kBlock);
  }
  std::memset(buffer.chromaData(), 128, buffer.byteSize() - buffer.chromaOffset());
}

int readCode(const uint8_t *luma, int stride) {
  int number = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    int sum = 0;
    for (int y = 12; y < 20; ++y)
      for (int x = 12; x < 20; ++x)
        sum += luma[y * stride + bit * kBlock + x];
    if (sum / 64 > 128) number |= 1 << bit;
  }
  return number;
}

bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QThread::usleep(200);
  }
  return true;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct CodeReader : farhand::VideoRenderer {
  Arrivals *arrivals = nullptr;
  void setSize(int, int) override {}
  void renderFrame(const farhand::VideoFrame &frame) override {
    if (const auto *planes = frame.i420()) arrivals->record(readCode(planes->dataY, planes->strideY));
  }
};

struct Side : farhand::PeerSessionDelegate {
  std::unique_ptr<farhand::PeerSession> session;
  Side *peer = nullptr;
  CodeReader reader;
  std::shared_ptr<farhand::RemoteVideoTrack> track;
  std::vector<QCoro::Task<std::optional<farhand::PeerSessionError>>> relays;
  ~Side() override {
    if (track) track->removeRenderer(&reader);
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
    track->addRenderer(&reader);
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

// Pushes frame `number` with `push`, waits for it to come back decoded, then for the next period.
template <typename Push>
bool measureFrame(benchmark::State &state, Arrivals &arrivals, farhand::PixelBufferPool &pool, int number, Push push,
                  std::vector<double> &latencies, bool record) {
  auto buffer = pool.take();
  drawFrame(*buffer, number);
  const auto pushed = Clock::now();
  push(buffer, number);
  std::optional<Clock::time_point> decoded;
  if (!runUntil([&] { return (decoded = arrivals.take(number)).has_value(); }, std::chrono::seconds(5))) {
    state.SkipWithError("a frame did not come back decoded");
    return false;
  }
  const double seconds = std::chrono::duration<double>(*decoded - pushed).count();
  if (record) {
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1000.0);
  }
  runUntil([&] { return Clock::now() >= pushed + kFramePeriod; }, std::chrono::seconds(1));
  return true;
}

void BM_GlassToGlass(benchmark::State &state) {
  Arrivals arrivals;
  Side controller;
  Side host;
  controller.reader.arrivals = &arrivals;
  farhand::PeerSessionOptions options;
  options.pinLoopbackForTests = true;
  controller.session = std::make_unique<farhand::PeerSession>(std::vector<farhand::ICEServerSpec>{}, true,
                                                              farhand::PeerMediaRole::receiveScreen, false,
                                                              farhand::PeerSession::sharedFactory(), options);
  host.session = std::make_unique<farhand::PeerSession>(std::vector<farhand::ICEServerSpec>{}, false,
                                                        farhand::PeerMediaRole::sendScreen, false,
                                                        farhand::PeerSession::sharedFactory(), options);
  controller.peer = &host;
  host.peer = &controller;
  controller.session->setDelegate(&controller);
  host.session->setDelegate(&host);
  controller.session->start();
  host.session->start();
  host.session->apply(farhand::QualityProfile::profile(farhand::QualityWireMode::automatic, kWidth, kHeight));
  std::optional<bool> negotiated;
  auto driver = [&]() -> QCoro::Task<void> { negotiated = co_await negotiate(controller, host); }();
  if (!runUntil([&] { return negotiated.has_value(); }, std::chrono::seconds(20)) || !*negotiated) {
    state.SkipWithError("negotiation failed");
    return;
  }
  farhand::PixelBufferPool pool(kWidth, kHeight);
  auto push = [&](std::shared_ptr<farhand::PixelBuffer> buffer, int number) {
    host.session->submit(std::move(buffer), number * 33'333'333LL);
  };
  // Warm-up: the connection comes up, the first key frame, the decoder settles.
  int number = 1;
  if (!runUntil(
          [&] {
            auto buffer = pool.take();
            drawFrame(*buffer, number);
            push(buffer, number++);
            runUntil([] { return false; }, std::chrono::milliseconds(33));
            return controller.track && controller.track->deliveredFrames() > 10;
          },
          std::chrono::seconds(30))) {
    state.SkipWithError("no video");
    return;
  }
  glassToGlassMs.clear();
  for (auto _ : state) {
    if (!measureFrame(state, arrivals, pool, number++, push, glassToGlassMs, true)) break;
  }
  state.counters["median_ms"] = median(glassToGlassMs);
  if (controller.track) controller.track->removeRenderer(&controller.reader);
  controller.track.reset();
  controller.session->close();
  host.session->close();
}

GstFlowReturn onSample(GstAppSink *sink, gpointer data) {
  GstSample *sample = gst_app_sink_pull_sample(sink);
  GstVideoInfo info;
  GstVideoFrame frame;
  if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
      gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
    static_cast<Arrivals *>(data)->record(readCode(static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                                   GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)));
    gst_video_frame_unmap(&frame);
  }
  if (sample) gst_sample_unref(sample);
  return GST_FLOW_OK;
}

// The same encoder and decoder settings as the peer connection's chains.
void BM_EncodeDecodeOnly(benchmark::State &state) {
  Arrivals arrivals;
  GError *error = nullptr;
  GstElement *pipeline = gst_parse_launch(
      "appsrc name=src is-live=true format=time do-timestamp=true "
      "caps=video/x-raw,format=NV12,width=1920,height=1080,framerate=30/1,colorimetry=1:4:0:0 ! "
      "x264enc tune=zerolatency speed-preset=ultrafast bitrate=2000 key-int-max=300 ! "
      "video/x-h264,profile=constrained-baseline ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=I420 ! "
      "appsink name=sink sync=false max-buffers=4 drop=true",
      &error);
  if (!pipeline) {
    state.SkipWithError(error ? error->message : "no pipeline");
    if (error) g_error_free(error);
    return;
  }
  GstElement *source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &arrivals, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  farhand::PixelBufferPool pool(kWidth, kHeight);
  auto push = [&](std::shared_ptr<farhand::PixelBuffer> buffer, int) {
    GstBuffer *wrapped = gst_buffer_new_allocate(nullptr, buffer->byteSize(), nullptr);
    gst_buffer_fill(wrapped, 0, buffer->data(), buffer->byteSize());
    gsize offsets[GST_VIDEO_MAX_PLANES] = {0, buffer->chromaOffset(), 0, 0};
    gint strides[GST_VIDEO_MAX_PLANES] = {buffer->lumaStride(), buffer->chromaStride(), 0, 0};
    gst_buffer_add_video_meta_full(wrapped, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12, kWidth, kHeight, 2,
                                   offsets, strides);
    gst_app_src_push_buffer(GST_APP_SRC(source), wrapped);
  };
  int number = 1;
  for (int i = 0; i < 15; ++i)
    measureFrame(state, arrivals, pool, number++, push, codecOnlyMs, false);
  codecOnlyMs.clear();
  for (auto _ : state) {
    if (!measureFrame(state, arrivals, pool, number++, push, codecOnlyMs, true)) break;
  }
  state.counters["median_ms"] = median(codecOnlyMs);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(source);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

BENCHMARK(BM_EncodeDecodeOnly)->UseManualTime()->Iterations(90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlassToGlass)->UseManualTime()->Iterations(90)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  gst_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double path = median(glassToGlassMs);
  const double codec = median(codecOnlyMs);
  if (path > 0 && codec > 0) {
    std::cout << "glass-to-glass median " << path << " ms, encode+decode alone " << codec << " ms, ratio "
              << path / codec << "\n";
  }
  return 0;
}
