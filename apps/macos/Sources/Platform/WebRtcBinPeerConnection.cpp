#include "Platform/WebRtcBinPeerConnection.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/PixelBuffer.h"
#include "FarHandCore/Transport/RemoteVideoTrack.h"
#include "Platform/IceOutageReport.h"
#include "Platform/WebRtcBinDataChannel.h"
#include "Platform/WebRtcBinIceAgent.h"
#include "Platform/WebRtcBinIceServers.h"
#include "Platform/WebRtcBinStatistics.h"
#include "Platform/WebRtcBinTeardown.h"
#include "Platform/WebRtcBinTrackSetUp.h"

namespace farhand::platform {

namespace {
std::atomic<int> liveStreamingStates{0};
std::atomic<int> livePromiseContexts{0};
}  // namespace

// What the streaming threads share with the main thread. Signal handlers, probes and promises
// hold it through a shared_ptr, so it lives as long as any of them can still run.
struct WebRtcBinStreamingState {
  WebRtcBinStreamingState() { liveStreamingStates.fetch_add(1); }
  ~WebRtcBinStreamingState() { liveStreamingStates.fetch_sub(1); }
  WebRtcBinStreamingState(const WebRtcBinStreamingState &) = delete;
  WebRtcBinStreamingState &operator=(const WebRtcBinStreamingState &) = delete;
  std::shared_ptr<MainThreadRelay> relay;
  PeerConnectionObserver *observer = nullptr;
  WebRtcBinPeerConnection *owner = nullptr;  // dereferenced only in tasks run by the relay
  std::string streamId;
  std::mutex mutex;
  GstElement *receiveEntry = nullptr;  // the depayloader, owned by the pipeline
  std::shared_ptr<RemoteVideoTrack> track;
  std::string receivedCodecMimeType;
  WebRtcBinStatistics::Counters counters;
  FrameRateMeter encodedRate;
  FrameRateMeter decodedRate;
  // Frames into and out of the encoder, which makes one of each, in order. The flat frame that sets
  // the encoder up is numbered as it enters (the leaky source before it may drop it instead), and what
  // the encoder makes of it is dropped, so the controller never shows it, however soon the
  // connection comes up.
  std::atomic<std::uint64_t> framesIntoEncoder{0};
  std::atomic<std::uint64_t> framesOutOfEncoder{0};
  std::atomic<std::uint64_t> setUpFrameNumber{0};  // 0: none
  // The configuration's loss for tests, read by the receive probe (set before the pipeline runs).
  std::function<bool(std::span<const std::uint8_t>)> receiveLoss;
  // Main-thread steps of the owner, called only from tasks the relay runs.
  std::function<void()> connectionUp;
  std::function<void()> keyFrameRequested;
  std::function<std::optional<std::string>(int)> midForIndex;
  // What the connection reports of webrtcbin's ICE state; main thread (tasks the relay runs).
  IceOutageReport iceReport;
};

namespace {

constexpr const char *kClosedMessage = "the peer connection is closed";
// The encoder's bitrate until the session's quality gives one.
constexpr unsigned kInitialBitrateKbps = 2048;
enum PromiseKind { kOffer, kAnswer, kOperation, kStats };

struct Holder {
  std::shared_ptr<WebRtcBinStreamingState> state;
};

void freeHolder(gpointer data, GClosure *) { delete static_cast<Holder *>(data); }
void freeHolderNotify(gpointer data) { delete static_cast<Holder *>(data); }

IceConnectionState mapIceState(GstWebRTCICEConnectionState state) {
  switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
      return IceConnectionState::checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
      return IceConnectionState::connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return IceConnectionState::completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return IceConnectionState::failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return IceConnectionState::disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
      return IceConnectionState::closed;
    default:
      return IceConnectionState::newState;
  }
}

std::vector<std::string> mediaIds(const std::string &sdp) {
  std::vector<std::string> mids;
  std::istringstream lines(sdp);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) mids.emplace_back();
    if (line.rfind("a=mid:", 0) == 0 && !mids.empty()) mids.back() = line.substr(6);
  }
  return mids;
}

// Caps of one codec for a transceiver's codec preferences. A sending transceiver carries no
// profile-level-id: webrtcbin aborts when it differs from the one the payloader produces.
GstStructure *codecStructure(const CodecCapability &codec, int payloadType, bool sending) {
  GstStructure *s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                      G_TYPE_STRING, codec.name.c_str(), "payload", G_TYPE_INT, payloadType,
                                      "clock-rate", G_TYPE_INT, codec.clockRate, nullptr);
  for (const auto &[key, value] : codec.parameters) {
    if (sending && key == "profile-level-id") continue;
    gst_structure_set(s, key.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
  }
  gst_structure_set(s, "rtcp-fb-nack", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE,
                    "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, nullptr);
  return s;
}

// ---- signal handlers (webrtcbin's threads) ----

void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  std::string text = candidate ? candidate : "";
  if (text.rfind("a=", 0) == 0) text.erase(0, 2);
  state.relay->post([&state, observer = state.observer, text, mline] {
    IceCandidate local{text, state.midForIndex(static_cast<int>(mline)), static_cast<int>(mline)};
    observer->onIceCandidate(local);
  });
}

void onIceStateNotify(GstElement *webrtc, GParamSpec *, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "ice-connection-state", &ice, nullptr);
  state.relay->post([&state, observer = state.observer, mapped = mapIceState(ice)] {
    observer->onIceConnectionStateChanged(state.iceReport.next(mapped));
  });
}

void onConnectionStateNotify(GstElement *webrtc, GParamSpec *, gpointer data);

void onNegotiationNeeded(GstElement *, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  state.relay->post([observer = state.observer] { observer->onNegotiationNeeded(); });
}

void onDataChannel(GstElement *, GstWebRTCDataChannel *channel, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  // Wrapped here so no message or state change is missed before the main thread adopts it.
  auto wrapper = std::make_shared<WebRtcBinDataChannel>(channel, state.relay, state.observer);
  state.relay->post([observer = state.observer, wrapper] { observer->onRemoteDataChannel(wrapper); });
}

void onPadAdded(GstElement *, GstPad *pad, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  std::string mid = "video";
  GstWebRTCRTPTransceiver *transceiver = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver")) {
    g_object_get(pad, "transceiver", &transceiver, nullptr);
  }
  if (transceiver) {
    gchar *value = nullptr;
    g_object_get(transceiver, "mid", &value, nullptr);
    if (value && *value) mid = value;
    g_free(value);
    gst_object_unref(transceiver);
  }
  std::string mimeType;
  if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
    if (const gchar *name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name")) {
      mimeType = std::string("video/") + name;
    }
    gst_caps_unref(caps);
  }
  std::shared_ptr<RemoteVideoTrack> track;
  {
    std::lock_guard lock(state.mutex);
    if (!state.receiveEntry) return;
    GstPad *sink = gst_element_get_static_pad(state.receiveEntry, "sink");
    const bool linked = gst_pad_is_linked(sink);
    if (!linked) gst_pad_link(pad, sink);
    gst_object_unref(sink);
    if (linked) return;
    track = std::make_shared<RemoteVideoTrack>(mid, state.streamId);
    state.track = track;
    if (!mimeType.empty()) state.receivedCodecMimeType = mimeType;
  }
  state.relay->post([observer = state.observer, track] { observer->onRemoteVideoTrack(track); });
}

GstFlowReturn onDecodedSample(GstAppSink *sink, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  GstSample *sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  GstVideoInfo info;
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  GstCaps *caps = gst_sample_get_caps(sample);
  GstVideoFrame frame;
  if (buffer && caps && gst_video_info_from_caps(&info, caps) &&
      gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    I420Planes planes;
    planes.dataY = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    planes.dataU = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1));
    planes.dataV = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2));
    planes.strideY = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    planes.strideU = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1);
    planes.strideV = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2);
    planes.width = GST_VIDEO_FRAME_WIDTH(&frame);
    planes.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int64_t time = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<int64_t>(GST_BUFFER_PTS(buffer)) : 0;
    state.counters.framesDecoded.fetch_add(1);
    state.counters.decodedWidth.store(planes.width);
    state.counters.decodedHeight.store(planes.height);
    state.decodedRate.tick();
    std::shared_ptr<RemoteVideoTrack> track;
    {
      std::lock_guard lock(state.mutex);
      track = state.track;
    }
    if (track) track->deliver(VideoFrame(planes, time));
    gst_video_frame_unmap(&frame);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

GstPadProbeReturn onEncodedBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER)) {
      const std::uint64_t number = state.framesOutOfEncoder.fetch_add(1) + 1;
      if (number == state.setUpFrameNumber.load()) {
        // It may have taken the key frame asked for when the connection came up, if the encoder
        // was still being set up then: the frame after it is made a key frame.
        gst_pad_send_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
        return GST_PAD_PROBE_DROP;
      }
      state.counters.framesEncoded.fetch_add(1);
      state.encodedRate.tick();
    }
  }
  return GST_PAD_PROBE_OK;
}

// The encoder's input: counts the frames and notes the set-up frame's number.
GstPadProbeReturn onEncoderInput(GstPad *, GstPadProbeInfo *info, gpointer data) {
  if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    auto &state = *static_cast<Holder *>(data)->state;
    const std::uint64_t number = state.framesIntoEncoder.fetch_add(1) + 1;
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DROPPABLE)) state.setUpFrameNumber.store(number);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onUpstreamEvent(GstPad *, GstPadProbeInfo *info, gpointer data);

// The receive jitter buffer otherwise holds the stream's first packet for its whole latency, to
// learn the order of what follows; packets on one path arrive in order, so it starts with the
// first one.
void onNewJitterBuffer(GstElement *, GstElement *jitterBuffer, guint, guint, gpointer) {
  g_object_set(jitterBuffer, "faststart-min-packets", 1u, nullptr);
}

}  // namespace

// ---- construction ----

WebRtcBinPeerConnection::WebRtcBinPeerConnection(PeerConnectionObserver &observer)
    : observer_(observer), context_(std::make_unique<QObject>()), stillRepeat_(std::make_unique<QTimer>()) {
  relay_ = MainThreadRelay::create(context_.get());
  stillRepeat_->setSingleShot(true);
  QObject::connect(stillRepeat_.get(), &QTimer::timeout, context_.get(), [this] {
    if (closed_ || !sender_) return;
    const size_t done = nextStillRepeat_;
    if (sender_->pushLatest()) scheduleStillRepeat(done + 1);
  });
  streaming_ = std::make_shared<WebRtcBinStreamingState>();
  streaming_->relay = relay_;
  streaming_->observer = &observer_;
  streaming_->owner = this;
  streaming_->connectionUp = [this] { onConnectionUp(); };
  streaming_->keyFrameRequested = [this] { onKeyFrameRequested(); };
  streaming_->midForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0 || static_cast<size_t>(index) >= localMids_.size() || localMids_[index].empty()) return std::nullopt;
    return localMids_[index];
  };
}

std::unique_ptr<WebRtcBinPeerConnection> WebRtcBinPeerConnection::create(
    const PeerConnectionConfiguration &configuration, PeerConnectionObserver &observer) {
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  std::unique_ptr<WebRtcBinPeerConnection> connection(new WebRtcBinPeerConnection(observer));
  if (!connection->build(configuration)) return nullptr;
  return connection;
}

bool WebRtcBinPeerConnection::build(const PeerConnectionConfiguration &configuration) {
  pipeline_ = gst_pipeline_new(nullptr);
  // Our own ICE object, whose agent checks consent freshness, so that a dead path is reported
  // "failed" (see WebRtcBinIceAgent); webrtcbin takes it only at construction.
  ice_ = WebRtcBinIceAgent::create("farhand-ice");
  if (ice_) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, GST_TYPE_WEBRTC_ICE);
    // webrtcbin takes over the reference it is given without adding one: it gets one of its own,
    // and ice_ keeps ours for the teardown.
    g_value_set_object(&value, gst_object_ref(ice_));
    const char *names[] = {"ice-agent"};
    webrtc_ = gst_element_factory_make_with_properties("webrtcbin", 1, names, &value);
    if (!webrtc_) gst_object_unref(ice_);  // the reference meant for webrtcbin
    g_value_unset(&value);
  }
  if (!pipeline_ || !webrtc_) {
    if (webrtc_) gst_object_unref(webrtc_);
    webrtc_ = nullptr;
    return false;
  }
  g_object_set(webrtc_, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
  // The receive jitter buffer holds the first packet for its whole latency before anything is
  // decoded (200 ms by default). A remote desktop wants the freshest picture, not smoothness, and
  // a lost packet is repaired by retransmission or a key frame anyway; set before any receive
  // chain links.
  g_object_set(webrtc_, "latency", receiveLatencyMs, nullptr);
  if (GstElement *rtpbin = gst_bin_get_by_name(GST_BIN(webrtc_), "rtpbin")) {
    g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
    gst_object_unref(rtpbin);
  }
  gst_bin_add(GST_BIN(pipeline_), webrtc_);
  if (auto stun = WebRtcBinIceServers::stunServer(configuration.iceServers)) {
    g_object_set(webrtc_, "stun-server", stun->c_str(), nullptr);
  }
  applyTurnServers(configuration.iceServers);
  g_object_set(webrtc_, "ice-transport-policy",
               configuration.transportPolicy == IceTransportPolicy::relay ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY
                                                                          : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
               nullptr);
  streaming_->receiveLoss = configuration.receiveLossForTests;
  mediaStepFailure_ = configuration.mediaStepFailureForTests;
  if (configuration.pinLoopbackForTests) {
    if (NiceAgent *agent = WebRtcBinIceAgent::niceAgent(ice_)) {
      NiceAddress address;
      nice_address_init(&address);
      nice_address_set_from_string(&address, "127.0.0.1");
      nice_agent_add_local_address(agent, &address);
    }
  }
  connectSignals();
  return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void WebRtcBinPeerConnection::connectSignals() {
  auto connect = [this](const char *signal, GCallback callback) {
    handlers_.push_back(
        g_signal_connect_data(webrtc_, signal, callback, new Holder{streaming_}, freeHolder, GConnectFlags(0)));
  };
  connect("on-ice-candidate", G_CALLBACK(onIceCandidate));
  connect("notify::ice-connection-state", G_CALLBACK(onIceStateNotify));
  connect("notify::connection-state", G_CALLBACK(onConnectionStateNotify));
  connect("on-negotiation-needed", G_CALLBACK(onNegotiationNeeded));
  connect("on-data-channel", G_CALLBACK(onDataChannel));
  connect("pad-added", G_CALLBACK(onPadAdded));
}

void WebRtcBinPeerConnection::applyTurnServers(const std::vector<IceServer> &servers) {
  for (const std::string &uri : WebRtcBinIceServers::turnServers(servers)) {
    if (std::find(turnServersAdded_.begin(), turnServersAdded_.end(), uri) != turnServersAdded_.end()) continue;
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc_, "add-turn-server", uri.c_str(), &added);
    if (added) turnServersAdded_.push_back(uri);
  }
}

WebRtcBinPeerConnection::~WebRtcBinPeerConnection() { close(); }

void WebRtcBinPeerConnection::close() {
  MainThreadCheck::require();
  if (closed_) return;
  closed_ = true;
  relay_->shutdown();
  // No frame goes in from any thread once the pipeline starts to stop.
  if (sender_) sender_->close();
  if (webrtc_) {
    for (unsigned long handler : handlers_)
      g_signal_handler_disconnect(webrtc_, handler);
  }
  handlers_.clear();
  {
    std::lock_guard lock(streaming_->mutex);
    streaming_->track.reset();
    streaming_->receiveEntry = nullptr;
  }
  // The ICE agent releases its relay allocations before the pipeline stops; that finishes later,
  // without holding up this thread.
  if (pipeline_) {
    WebRtcBinTeardown::begin(pipeline_, ice_);
  } else if (ice_) {
    gst_object_unref(ice_);
  }
  pipeline_ = nullptr;
  ice_ = nullptr;
  webrtc_ = scaleFilter_ = payloader_ = capsSetter_ = nullptr;
  stillRepeat_->stop();
  // Requests still waiting complete with an error, later, on the main thread. Their promises are
  // interrupted (an answer webrtcbin still gives is then dropped) and our references released;
  // webrtcbin releases its own when it drops the request with the pipeline.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto &[id, request] : pending) {
    gst_promise_interrupt(request.promise.get());
    request.promise.reset();
    MainThreadRelay::application().post([handler = std::move(request.handler)]() mutable {
      PromiseReply reply;
      reply.error = kClosedMessage;
      handler(reply);
    });
  }
}

// ---- media ----

namespace {

// The host's send chain, in the order its elements are made and linked.
struct SendChain {
  GstElement *appsrc, *scale, *scaleFilter, *encoder, *profileFilter, *payloader, *capsSetter;
};

// The controller's receive chain, in the order its elements are made and linked.
struct ReceiveChain {
  GstElement *depay, *parse, *decoder, *convert, *filter, *sink;
};

void configureSendChain(const SendChain &chain) {
  // The source's own thread encodes: it holds at most two frames and drops the oldest while the
  // encoder is busy. A queue after it would be one more thread to wake for every frame (a frame's
  // way from the push into webrtcbin, less the encoding, took 0.50 ms at the median with one and
  // 0.35 without, at 1920x1080) and two more frames to fall behind by.
  g_object_set(chain.appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE,
               "max-buffers", static_cast<guint64>(2), "leaky-type", 2 /* downstream: drop the oldest */, nullptr);
  // Four slice threads: x264's own choice (1.5 per core) sets up and starts slower (0.4-1 s before
  // the first 1080p frame on a busy 8-core machine, against 0.05-0.2 s with four) and encodes an
  // ultrafast 1080p frame no faster.
  // No access-unit delimiters: the payloader sends each as an RTP packet of its own ahead of the
  // picture, one more packet through both ends for every frame, and the receiver finds a frame's
  // end by the marker bit.
  g_object_set(chain.encoder, "tune", 0x4 /* zerolatency */, "speed-preset", 1 /* ultrafast */, "bitrate",
               kInitialBitrateKbps, "key-int-max", 300u, "threads", 4u, "aud", FALSE, nullptr);
  GstCaps *profile = gst_caps_from_string("video/x-h264,profile=constrained-baseline");
  g_object_set(chain.profileFilter, "caps", profile, nullptr);
  gst_caps_unref(profile);
  g_object_set(chain.payloader, "config-interval", -1, "pt", 96u, "aggregate-mode", 1 /* zero-latency */, nullptr);
  GstCaps *rtp = gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,payload=96");
  g_object_set(chain.capsSetter, "caps", rtp, nullptr);
  gst_caps_unref(rtp);
}

// The webrtcbin sink pad of the outgoing track: its media stream, and a transceiver that only sends.
void configureSendPad(GstPad *sink, const std::string &streamId) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "msid")) {
    g_object_set(sink, "msid", streamId.c_str(), nullptr);
  }
  GstWebRTCRTPTransceiver *transceiver = nullptr;
  g_object_get(sink, "transceiver", &transceiver, nullptr);
  if (transceiver) {
    g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    gst_object_unref(transceiver);
  }
}

void addProbe(GstElement *element, const char *padName, GstPadProbeType type, GstPadProbeCallback callback,
              const std::shared_ptr<WebRtcBinStreamingState> &state) {
  GstPad *pad = gst_element_get_static_pad(element, padName);
  gst_pad_add_probe(pad, type, callback, new Holder{state}, freeHolderNotify);
  gst_object_unref(pad);
}

void configureReceiveChain(const ReceiveChain &chain, const std::shared_ptr<WebRtcBinStreamingState> &state) {
  g_object_set(chain.depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
  // Frame threading (libav's choice on a many-core machine) holds one frame per thread before the
  // first comes out: a third of a second on 8 cores. Slice threading adds no delay, and the
  // sender's zero-latency x264 cuts every frame into slices.
  gst_util_set_object_arg(G_OBJECT(chain.decoder), "thread-type", "slice");
  GstCaps *i420 = gst_caps_from_string("video/x-raw,format=I420");
  g_object_set(chain.filter, "caps", i420, nullptr);
  gst_caps_unref(i420);
  g_object_set(chain.sink, "sync", FALSE, "max-buffers", 4u, "drop", TRUE, "emit-signals", FALSE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onDecodedSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(chain.sink), &callbacks, new Holder{state}, freeHolderNotify);
}

}  // namespace

OperationResult WebRtcBinPeerConnection::refuseTrack(const char *what) const {
  return PeerConnectionError{std::string(what) + " could not be set up: " +
                             (closed_ ? kClosedMessage : "the connection already has a video track")};
}

OperationResult WebRtcBinPeerConnection::addScreenTrack(const std::string &streamId) {
  MainThreadCheck::require();
  if (closed_ || hasVideo_) return refuseTrack("the screen track");
  WebRtcBinTrackSetUp track("the screen track", pipeline_, webrtc_, mediaStepFailure_);
  if (auto failed =
          track.make({"appsrc", "videoscale", "capsfilter", "x264enc", "capsfilter", "rtph264pay", "capssetter"})) {
    return failed;
  }
  const auto &made = track.elements();
  const SendChain chain{made[0], made[1], made[2], made[3], made[4], made[5], made[6]};
  configureSendChain(chain);
  if (auto failed = track.addAndLink()) return failed;
  GstPad *source = gst_element_get_static_pad(chain.capsSetter, "src");
  GstPad *sink = nullptr;
  auto linked = track.linkToWebrtc(source, sink);
  gst_object_unref(source);
  if (linked) return linked;
  configureSendPad(sink, streamId);
  addProbe(chain.encoder, "sink", GST_PAD_PROBE_TYPE_BUFFER, onEncoderInput, streaming_);
  addProbe(chain.encoder, "src", GST_PAD_PROBE_TYPE_BUFFER, onEncodedBuffer, streaming_);
  addProbe(chain.payloader, "sink", GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onUpstreamEvent, streaming_);
  if (auto failed = track.start()) return failed;
  track.keep();
  scaleFilter_ = chain.scaleFilter;
  payloader_ = chain.payloader;
  capsSetter_ = chain.capsSetter;
  startSending(chain.appsrc, chain.encoder, streamId);
  return {};
}

void WebRtcBinPeerConnection::startSending(GstElement *appsrc, GstElement *encoder, const std::string &streamId) {
  hasVideo_ = true;
  sending_ = true;
  streaming_->streamId = streamId;
  // A frame pushed from a capture thread moves the still repeats on this thread; the relay drops
  // the task once the connection is closed.
  sender_ = std::make_shared<WebRtcBinFrameSender>(
      appsrc, encoder, kInitialBitrateKbps,
      std::shared_ptr<WebRtcBinStatistics::Counters>(streaming_, &streaming_->counters),
      [this, relay = std::weak_ptr<MainThreadRelay>(relay_)] {
        if (auto live = relay.lock()) live->post([this] { scheduleStillRepeat(0); });
      });
  sender_->setMaxFps(maxFps_);
  sender_->setEncodeSize(encodeWidth_, encodeHeight_);
  if (encoding_) sender_->setActive(encoding_->active);
}

OperationResult WebRtcBinPeerConnection::addReceiveOnlyVideo(const std::string &streamId) {
  MainThreadCheck::require();
  if (closed_ || hasVideo_) return refuseTrack("the receive-only video");
  WebRtcBinTrackSetUp track("the receive-only video", pipeline_, webrtc_, mediaStepFailure_);
  if (auto failed = track.make({"rtph264depay", "h264parse", "avdec_h264", "videoconvert", "capsfilter", "appsink"})) {
    return failed;
  }
  const auto &made = track.elements();
  const ReceiveChain chain{made[0], made[1], made[2], made[3], made[4], made[5]};
  configureReceiveChain(chain, streaming_);
  if (auto failed = track.addAndLink()) return failed;
  if (auto failed = track.start()) return failed;
  // Last: webrtcbin cannot take a transceiver back, so nothing may fail after it.
  if (auto failed = track.injected("transceiver")) return failed;
  GstCaps *caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,clock-rate=90000");
  GstWebRTCRTPTransceiver *transceiver = nullptr;
  g_signal_emit_by_name(webrtc_, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
  gst_caps_unref(caps);
  if (!transceiver) return track.error("webrtcbin refused the receive-only transceiver");
  gst_object_unref(transceiver);
  track.keep();
  {
    std::lock_guard lock(streaming_->mutex);
    streaming_->receiveEntry = chain.depay;
    streaming_->streamId = streamId;
  }
  hasVideo_ = true;
  return {};
}

OperationResult WebRtcBinPeerConnection::setVideoCodecPreferences(const std::vector<CodecCapability> &codecs) {
  MainThreadCheck::require();
  if (closed_) return PeerConnectionError{kClosedMessage};
  if (!hasVideo_) return PeerConnectionError{"the connection has no video transceiver"};
  GstWebRTCRTPTransceiver *transceiver = nullptr;
  g_signal_emit_by_name(webrtc_, "get-transceiver", 0, &transceiver);
  if (!transceiver) return PeerConnectionError{"webrtcbin has no video transceiver"};
  GstCaps *caps = gst_caps_new_empty();
  int payloadType = 96;
  for (const CodecCapability &codec : codecs) {
    gst_caps_append_structure(caps, codecStructure(codec, payloadType++, sending_));
  }
  g_object_set(transceiver, "codec-preferences", caps, nullptr);
  gst_caps_unref(caps);
  gst_object_unref(transceiver);
  return {};
}

PortResult<std::shared_ptr<DataChannel>> WebRtcBinPeerConnection::createDataChannel(const std::string &label,
                                                                                    bool ordered,
                                                                                    std::optional<int> maxRetransmits) {
  MainThreadCheck::require();
  if (closed_) return nullptr;
  GstStructure *options = gst_structure_new("options", "ordered", G_TYPE_BOOLEAN, ordered, nullptr);
  if (maxRetransmits) gst_structure_set(options, "max-retransmits", G_TYPE_INT, *maxRetransmits, nullptr);
  GstWebRTCDataChannel *channel = nullptr;
  g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), options, &channel);
  gst_structure_free(options);
  if (!channel) return nullptr;
  auto wrapper = std::make_shared<WebRtcBinDataChannel>(channel, relay_, &observer_);
  gst_object_unref(channel);
  return wrapper;
}

// ---- descriptions and candidates ----

namespace {

// Lives exactly as long as its promise: freed by the promise's destroy-notify.
struct PromiseContext {
  PromiseContext(std::shared_ptr<WebRtcBinStreamingState> state, uint64_t id, int kind)
      : state(std::move(state)), id(id), kind(kind) {
    livePromiseContexts.fetch_add(1);
  }
  ~PromiseContext() { livePromiseContexts.fetch_sub(1); }
  PromiseContext(const PromiseContext &) = delete;
  PromiseContext &operator=(const PromiseContext &) = delete;

  std::shared_ptr<WebRtcBinStreamingState> state;
  uint64_t id;
  int kind;
};

}  // namespace

void WebRtcBinPeerConnection::PromiseRelease::operator()(GstPromise *promise) const {
  if (promise) gst_promise_unref(promise);
}

WebRtcBinPeerConnection::Census WebRtcBinPeerConnection::census() {
  return Census{liveStreamingStates.load(), livePromiseContexts.load()};
}

WebRtcBinPeerConnection::PipelineContents WebRtcBinPeerConnection::pipelineContents() const {
  MainThreadCheck::require();
  PipelineContents contents;
  if (!pipeline_) return contents;
  GST_OBJECT_LOCK(pipeline_);
  for (GList *child = GST_BIN_CHILDREN(GST_BIN(pipeline_)); child; child = child->next) {
    GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(child->data));
    contents.elements.emplace_back(factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "?");
  }
  GST_OBJECT_UNLOCK(pipeline_);
  std::sort(contents.elements.begin(), contents.elements.end());
  GST_OBJECT_LOCK(webrtc_);
  contents.webrtcSinkPads = static_cast<int>(GST_ELEMENT(webrtc_)->numsinkpads);
  GST_OBJECT_UNLOCK(webrtc_);
  return contents;
}

GstPromise *WebRtcBinPeerConnection::newPromise(int kind, ReplyHandler handler) {
  const uint64_t id = nextRequest_++;
  auto *promiseContext = new PromiseContext(streaming_, id, kind);
  GstPromise *created = gst_promise_new_with_change_func(
      [](GstPromise *promise, gpointer data) {
        auto *context = static_cast<PromiseContext *>(data);
        PromiseReply reply;
        // The promise has changed state by now, so this returns at once.
        const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
        const GstStructure *structure = replied ? gst_promise_get_reply(promise) : nullptr;
        if (!replied) {
          reply.error = "webrtcbin gave no answer";
        } else if (!structure) {
          // Setting a description replies without a structure when it succeeds.
          if (context->kind != kOperation) reply.error = "webrtcbin gave no answer";
        } else if (gst_structure_has_field(structure, "error")) {
          GError *error = nullptr;
          gst_structure_get(structure, "error", G_TYPE_ERROR, &error, nullptr);
          reply.error = error && error->message ? error->message : "webrtcbin refused the request";
          if (error) g_error_free(error);
        } else if (context->kind == kOffer || context->kind == kAnswer) {
          const char *field = context->kind == kOffer ? "offer" : "answer";
          GstWebRTCSessionDescription *description = nullptr;
          gst_structure_get(structure, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
          if (description) {
            gchar *text = gst_sdp_message_as_text(description->sdp);
            reply.description =
                SessionDescription{context->kind == kOffer ? SdpType::offer : SdpType::answer, text ? text : ""};
            g_free(text);
            gst_webrtc_session_description_free(description);
          } else {
            reply.error = std::string("webrtcbin made no ") + field;
          }
        } else if (context->kind == kStats) {
          auto &state = *context->state;
          std::string mimeType;
          {
            std::lock_guard lock(state.mutex);
            mimeType = state.receivedCodecMimeType;
          }
          WebRtcBinStatistics::Layer layer;
          layer.framesEncoded = state.counters.framesEncoded.load();
          layer.framesDecoded = state.counters.framesDecoded.load();
          layer.encodedWidth = state.counters.encodedWidth.load();
          layer.encodedHeight = state.counters.encodedHeight.load();
          layer.decodedWidth = state.counters.decodedWidth.load();
          layer.decodedHeight = state.counters.decodedHeight.load();
          layer.encodedFramesPerSecond = state.encodedRate.rate();
          layer.decodedFramesPerSecond = state.decodedRate.rate();
          layer.receivedCodecMimeType = mimeType;
          layer.transportBytesSent = state.counters.transportBytesSent.load();
          layer.transportBytesReceived = state.counters.transportBytesReceived.load();
          reply.statistics = WebRtcBinStatistics::translate(WebRtcBinStatistics::flatten(structure), layer);
        }
        context->state->relay->post(
            [owner = context->state->owner, id = context->id, reply = std::move(reply)]() mutable {
              auto found = owner->pending_.find(id);
              if (found == owner->pending_.end()) return;
              ReplyHandler complete = std::move(found->second.handler);
              owner->pending_.erase(found);  // releases our reference to the promise
              complete(reply);
            });
      },
      promiseContext, [](gpointer data) { delete static_cast<PromiseContext *>(data); });
  pending_[id] = PendingRequest{std::move(handler), std::unique_ptr<GstPromise, PromiseRelease>(created)};
  return created;
}

void WebRtcBinPeerConnection::completeSoon(std::function<void()> task) {
  MainThreadRelay::application().post(std::move(task));
}

void WebRtcBinPeerConnection::createOffer(bool iceRestart, DescriptionCompletion completion) {
  MainThreadCheck::require();
  if (closed_) {
    completeSoon([completion] { completion(PeerConnectionError{kClosedMessage}); });
    return;
  }
  // webrtcbin has no ICE restart; the option is passed for completeness and the owner rebuilds.
  GstStructure *options = gst_structure_new("options", "ice-restart", G_TYPE_BOOLEAN, iceRestart, nullptr);
  GstPromise *promise = newPromise(kOffer, [completion](PromiseReply &reply) {
    if (reply.description) {
      completion(*reply.description);
    } else {
      completion(PeerConnectionError{reply.error});
    }
  });
  g_signal_emit_by_name(webrtc_, "create-offer", options, promise);
  gst_structure_free(options);
}

void WebRtcBinPeerConnection::createAnswer(DescriptionCompletion completion) {
  MainThreadCheck::require();
  if (closed_) {
    completeSoon([completion] { completion(PeerConnectionError{kClosedMessage}); });
    return;
  }
  GstPromise *promise = newPromise(kAnswer, [completion](PromiseReply &reply) {
    if (reply.description) {
      completion(*reply.description);
    } else {
      completion(PeerConnectionError{reply.error});
    }
  });
  g_signal_emit_by_name(webrtc_, "create-answer", nullptr, promise);
}

namespace {

GstWebRTCSessionDescription *toGst(const SessionDescription &description) {
  GstSDPMessage *message = nullptr;
  if (gst_sdp_message_new_from_text(description.sdp.c_str(), &message) != GST_SDP_OK || !message) return nullptr;
  if (gst_sdp_message_medias_len(message) == 0 && description.sdp.find("m=") == std::string::npos &&
      description.sdp.find("v=0") == std::string::npos) {
    gst_sdp_message_free(message);
    return nullptr;
  }
  return gst_webrtc_session_description_new(
      description.type == SdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
}

}  // namespace

void WebRtcBinPeerConnection::setLocalDescription(const SessionDescription &description,
                                                  OperationCompletion completion) {
  MainThreadCheck::require();
  if (closed_) {
    completeSoon([completion] { completion(PeerConnectionError{kClosedMessage}); });
    return;
  }
  GstWebRTCSessionDescription *gstDescription = toGst(description);
  if (!gstDescription) {
    completeSoon([completion] { completion(PeerConnectionError{"the session description could not be read"}); });
    return;
  }
  localMids_ = mediaIds(description.sdp);
  GstPromise *promise = newPromise(kOperation, [completion](PromiseReply &reply) {
    completion(reply.error.empty() ? OperationResult{} : OperationResult{PeerConnectionError{reply.error}});
  });
  g_signal_emit_by_name(webrtc_, "set-local-description", gstDescription, promise);
  gst_webrtc_session_description_free(gstDescription);
}

void WebRtcBinPeerConnection::setRemoteDescription(const SessionDescription &description,
                                                   OperationCompletion completion) {
  MainThreadCheck::require();
  if (closed_) {
    completeSoon([completion] { completion(PeerConnectionError{kClosedMessage}); });
    return;
  }
  GstWebRTCSessionDescription *gstDescription = toGst(description);
  if (!gstDescription) {
    completeSoon([completion] { completion(PeerConnectionError{"the session description could not be read"}); });
    return;
  }
  if (sending_ && description.type == SdpType::offer) {
    // The answer comes back inactive unless what the payloader produces matches the offer's H.264.
    const H264Format format = firstH264Format(description.sdp);
    if (format.payloadType >= 0) {
      g_object_set(payloader_, "pt", static_cast<guint>(format.payloadType), nullptr);
      GstCaps *caps = gst_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                          G_TYPE_STRING, "H264", "payload", G_TYPE_INT, format.payloadType, nullptr);
      if (!format.profileLevelId.empty()) {
        gst_caps_set_simple(caps, "profile-level-id", G_TYPE_STRING, format.profileLevelId.c_str(), nullptr);
      }
      g_object_set(capsSetter_, "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
  }
  GstPromise *promise = newPromise(kOperation, [completion](PromiseReply &reply) {
    completion(reply.error.empty() ? OperationResult{} : OperationResult{PeerConnectionError{reply.error}});
  });
  g_signal_emit_by_name(webrtc_, "set-remote-description", gstDescription, promise);
  gst_webrtc_session_description_free(gstDescription);
}

std::optional<std::string> WebRtcBinPeerConnection::remoteDescriptionSdp() const {
  if (closed_ || !webrtc_) return std::nullopt;
  GstWebRTCSessionDescription *description = nullptr;
  g_object_get(webrtc_, "remote-description", &description, nullptr);
  if (!description) return std::nullopt;
  gchar *text = gst_sdp_message_as_text(description->sdp);
  std::optional<std::string> sdp;
  if (text) sdp = std::string(text);
  g_free(text);
  gst_webrtc_session_description_free(description);
  return sdp;
}

void WebRtcBinPeerConnection::addIceCandidate(const IceCandidate &candidate, OperationCompletion completion) {
  MainThreadCheck::require();
  if (closed_) {
    completeSoon([completion] { completion(PeerConnectionError{kClosedMessage}); });
    return;
  }
  std::string line = candidate.candidate;
  if (line.rfind("a=", 0) == 0) line.erase(0, 2);
  // webrtcbin 1.22 reports no outcome for a candidate: it is taken as added.
  g_signal_emit_by_name(webrtc_, "add-ice-candidate", static_cast<guint>(candidate.sdpMLineIndex), line.c_str());
  completeSoon([completion] { completion(OperationResult{}); });
}

OperationResult WebRtcBinPeerConnection::setConfiguration(const PeerConnectionConfiguration &configuration) {
  MainThreadCheck::require();
  if (closed_) return PeerConnectionError{kClosedMessage};
  g_object_set(webrtc_, "ice-transport-policy",
               configuration.transportPolicy == IceTransportPolicy::relay ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY
                                                                          : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
               nullptr);
  applyTurnServers(configuration.iceServers);
  return {};
}

// ---- frames ----

namespace {
void onConnectionStateNotify(GstElement *webrtc, GParamSpec *, gpointer data) {
  auto &state = *static_cast<Holder *>(data)->state;
  GstWebRTCPeerConnectionState connection = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "connection-state", &connection, nullptr);
  if (connection != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) return;
  state.relay->post([&state] { state.connectionUp(); });
}

GstPadProbeReturn onUpstreamEvent(GstPad *, GstPadProbeInfo *info, gpointer data) {
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event && gst_video_event_is_force_key_unit(event)) {
    auto &state = *static_cast<Holder *>(data)->state;
    state.relay->post([&state] { state.keyFrameRequested(); });
  }
  return GST_PAD_PROBE_OK;
}
}  // namespace

void WebRtcBinPeerConnection::onConnectionUp() {
  if (closed_) return;
  countTransportBytes();
  if (sender_ && sender_->connectionUp()) scheduleStillRepeat(0);
}

void WebRtcBinPeerConnection::onKeyFrameRequested() {
  // The request itself reaches the encoder; a still screen needs a frame to turn into the key frame.
  if (closed_ || !sender_) return;
  if (sender_->pushLatest()) scheduleStillRepeat(0);
}

void WebRtcBinPeerConnection::scheduleStillRepeat(size_t index) {
  nextStillRepeat_ = index;
  if (index >= std::size(stillRepeats)) return;
  stillRepeat_->start(stillRepeats[index] - (index > 0 ? stillRepeats[index - 1] : 0));
}

namespace {

// One of the state's byte counters, held with the state for as long as the probe can run.
struct ByteCounter {
  std::shared_ptr<WebRtcBinStreamingState> state;
  std::atomic<int64_t> *total;
};

GstPadProbeReturn countBytes(GstPad *, GstPadProbeInfo *info, gpointer data) {
  std::atomic<int64_t> *total = static_cast<ByteCounter *>(data)->total;
  if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    total->fetch_add(static_cast<int64_t>(gst_buffer_get_size(buffer)));
  } else if (GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
    total->fetch_add(static_cast<int64_t>(gst_buffer_list_calculate_size(list)));
  }
  return GST_PAD_PROBE_OK;
}

bool lostOnTheWay(const WebRtcBinStreamingState &state, GstBuffer *buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  const bool lost = state.receiveLoss({map.data, map.size});
  gst_buffer_unmap(buffer, &map);
  return lost;
}

GstPadProbeReturn loseReceived(GstPad *, GstPadProbeInfo *info, gpointer data) {
  const auto &state = *static_cast<Holder *>(data)->state;
  if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    return lostOnTheWay(state, buffer) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
  if (GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
    list = gst_buffer_list_make_writable(list);
    gst_buffer_list_foreach(
        list,
        [](GstBuffer **buffer, guint, gpointer shared) -> gboolean {
          if (lostOnTheWay(*static_cast<const WebRtcBinStreamingState *>(shared), *buffer)) {
            gst_buffer_unref(*buffer);
            *buffer = nullptr;  // taken out of the list
          }
          return TRUE;
        },
        const_cast<WebRtcBinStreamingState *>(&state));
    GST_PAD_PROBE_INFO_DATA(info) = list;
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

void WebRtcBinPeerConnection::countTransportBytes() {
  // The pair's byte counts are those of the ICE transport: everything webrtcbin's nicesink sends
  // and its nicesrc receives (media, RTCP and data channels). The counters live in the shared
  // streaming state, which each probe holds until its pad goes with the pipeline.
  if (transportCounted_ || !webrtc_) return;
  GstIterator *elements = gst_bin_iterate_recurse(GST_BIN(webrtc_));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    auto *element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory *factory = gst_element_get_factory(element);
    const gchar *name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
    const bool sink = name && g_str_equal(name, "nicesink");
    const bool source = name && g_str_equal(name, "nicesrc");
    if (sink || source) {
      GstPad *pad = gst_element_get_static_pad(element, sink ? "sink" : "src");
      if (pad) {
        auto *total = sink ? &streaming_->counters.transportBytesSent : &streaming_->counters.transportBytesReceived;
        gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          countBytes, new ByteCounter{streaming_, total},
                          [](gpointer data) { delete static_cast<ByteCounter *>(data); });
        if (source && streaming_->receiveLoss) {
          gst_pad_add_probe(pad,
                            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                            loseReceived, new Holder{streaming_}, freeHolderNotify);
        }
        gst_object_unref(pad);
        transportCounted_ = true;
      }
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
}

void WebRtcBinPeerConnection::submitFrame(std::shared_ptr<const PixelBuffer> frame, int64_t timeNs) {
  MainThreadCheck::require();
  if (closed_ || !sender_) return;
  if (sender_->offer(std::move(frame), timeNs) == WebRtcBinFrameSender::Outcome::pushed) scheduleStillRepeat(0);
}

void WebRtcBinPeerConnection::adaptOutputFormat(int width, int height, int fps) {
  maxFps_ = fps > 0 ? fps : 0;
  if (sender_) sender_->setMaxFps(maxFps_);
  if (closed_ || !sending_) return;
  const int evenWidth = width > 0 ? (width + 1) / 2 * 2 : 0;
  const int evenHeight = height > 0 ? (height + 1) / 2 * 2 : 0;
  if (evenWidth == encodeWidth_ && evenHeight == encodeHeight_) return;
  encodeWidth_ = evenWidth;
  encodeHeight_ = evenHeight;
  if (sender_) sender_->setEncodeSize(encodeWidth_, encodeHeight_);
  GstCaps *caps = encodeWidth_ > 0 && encodeHeight_ > 0
                      ? gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, encodeWidth_, "height", G_TYPE_INT,
                                            encodeHeight_, nullptr)
                      : gst_caps_new_empty_simple("video/x-raw");
  g_object_set(scaleFilter_, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

void WebRtcBinPeerConnection::setVideoEncoding(const VideoEncoding &encoding) {
  MainThreadCheck::require();
  encoding_ = encoding;
  if (sender_) sender_->setActive(encoding.active);
  if (closed_ || !sender_) return;
  if (encoding.maxBitrateBps && *encoding.maxBitrateBps > 0) {
    // The next frame's bitrate follows from it (WebRtcBinFrameSender).
    sender_->setBaseBitrate(static_cast<unsigned>(std::max(1, *encoding.maxBitrateBps / 1000)));
  }
}

void WebRtcBinPeerConnection::getStatistics(StatisticsCompletion completion) {
  MainThreadCheck::require();
  if (closed_) {
    completeSoon([completion] { completion({}); });
    return;
  }
  GstPromise *promise =
      newPromise(kStats, [completion](PromiseReply &reply) { completion(std::move(reply.statistics)); });
  g_signal_emit_by_name(webrtc_, "get-stats", nullptr, promise);
}

// ---- helpers ----

WebRtcBinPeerConnection::H264Format WebRtcBinPeerConnection::firstH264Format(const std::string &sdp) {
  std::istringstream lines(sdp);
  std::string line;
  bool inVideo = false;
  bool seenVideo = false;
  std::vector<int> h264;
  std::map<int, std::string> fmtp;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      if (seenVideo) break;
      inVideo = line.rfind("m=video", 0) == 0;
      seenVideo = inVideo;
      continue;
    }
    if (!inVideo) continue;
    if (line.rfind("a=rtpmap:", 0) == 0) {
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      std::string codec = line.substr(space + 1);
      if (codec.size() >= 5 && g_ascii_strncasecmp(codec.c_str(), "H264/", 5) == 0) {
        h264.push_back(std::atoi(line.c_str() + 9));
      }
    } else if (line.rfind("a=fmtp:", 0) == 0) {
      fmtp[std::atoi(line.c_str() + 7)] = line;
    }
  }
  H264Format chosen;
  for (int pass = 0; pass < 2 && chosen.payloadType < 0; ++pass) {
    for (int pt : h264) {
      const std::string &parameters = fmtp[pt];
      const bool modeOne = parameters.find("packetization-mode=1") != std::string::npos;
      if (pass == 0 && !modeOne) continue;
      chosen.payloadType = pt;
      const size_t at = parameters.find("profile-level-id=");
      if (at != std::string::npos) chosen.profileLevelId = parameters.substr(at + 17, 6);
      break;
    }
  }
  return chosen;
}

}  // namespace farhand::platform
