#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Threading/MainThreadRelay.h"
#include "FarHandCore/Transport/PeerConnection.h"
#include "FarHandCore/Transport/PeerConnectionObserver.h"
#include "Platform/WebRtcBinFrameSender.h"

class QObject;
class QTimer;
typedef struct _GstElement GstElement;
typedef struct _GstPromise GstPromise;
typedef struct _GstWebRTCICE GstWebRTCICE;

namespace farhand::platform {

struct WebRtcBinStreamingState;

// A peer connection over one GStreamer webrtcbin in its own pipeline.
//
// Host: appsrc (NV12, nominal 30/1, leaky) -> videoscale -> capsfilter (encode size) -> x264enc
// (zerolatency, ultrafast, bitrate live) -> rtph264pay -> capssetter -> webrtcbin, in the stream
// given to addScreenTrack(). What goes into appsrc, and when, is WebRtcBinFrameSender's: frames come
// from the main thread (submitFrame) or straight from a capture thread (frameSink()). The payloader's
// payload type and the capssetter's profile-level-id follow the H.264 line of the remote offer, or
// webrtcbin answers the video inactive. The frames are held until the connection is up; then a key
// frame is forced and the latest frame pushed, and the same happens when the receiver asks for a
// key frame (a still screen makes no new frame). When the screen goes still, the latest frame is
// pushed again after each of stillRepeats: a receiver that lost the end of the last change learns
// of it only from a later packet, and then asks for the key frame that repairs its picture; and a
// change the encoder had to send coarsely (the bits of a key frame just before it still owed) is
// finished with the bits of the time since. Where nothing is owed or lost, a repeat is an
// all-skipped frame of a few dozen bytes.
//
// Each track is set up step by step (WebRtcBinTrackSetUp): one that fails half-way takes out of the
// pipeline what it put in and gives back the pad it requested, and its call fails with the reason.
//
// Controller: a receive-only transceiver and a receive chain built before any pad appears
// (rtph264depay -> h264parse -> avdec_h264 with slice threads -> I420 -> appsink, sync off; the
// jitter buffer holds receiveLatencyMs); decoded frames go to the
// RemoteVideoTrack on the decoder's thread.
//
// ICE runs on WebRtcBinIceAgent (consent freshness: a path whose peer stopped answering is noticed
// within about 10 s). A connection that once connected reports such a loss as "disconnected", one
// that never connected reports its failure as "failed" (IceOutageReport says why); close()
// hands the pipeline to WebRtcBinTeardown, which lets the agent release its relay allocations
// before the pipeline stops.
//
// Every webrtcbin callback copies its data and posts to the main thread through a MainThreadRelay;
// promises are never waited on. close() shuts the relay first, so late callbacks are dropped.
//
// Each request to webrtcbin (offer, answer, descriptions, statistics) carries a GstPromise. The
// connection holds one reference to it until its outcome has been handed on on the main thread, or
// until close(), which interrupts what is still waiting and drops its references; webrtcbin holds
// its own while it works. The promise's context (a reference to the streaming state) is freed by
// the promise's destroy-notify, once, when the last reference goes. The streaming state itself goes
// when the pipeline does (after WebRtcBinTeardown), so nothing of a closed connection stays.
class WebRtcBinPeerConnection final : public PeerConnection {
 public:
  // Null when webrtcbin or the pipeline cannot be built.
  static std::unique_ptr<WebRtcBinPeerConnection> create(const PeerConnectionConfiguration &configuration,
                                                         PeerConnectionObserver &observer);
  ~WebRtcBinPeerConnection() override;

  // What the process's connections still hold, for tests and diagnostics: streaming states (one
  // per connection until its pipeline is gone) and promises webrtcbin or a connection still holds.
  // Any thread.
  struct Census {
    int streamingStates = 0;
    int promises = 0;
  };
  static Census census();

  // What the connection's pipeline holds now: the factory name of each element (webrtcbin
  // included), sorted, and how many sink pads webrtcbin has (one per outgoing track). For tests
  // and diagnostics; main thread.
  struct PipelineContents {
    std::vector<std::string> elements;
    int webrtcSinkPads = 0;
    bool operator==(const PipelineContents &) const = default;
  };
  PipelineContents pipelineContents() const;

  OperationResult addScreenTrack(const std::string &streamId) override;
  OperationResult addReceiveOnlyVideo(const std::string &streamId) override;
  bool hasVideoTransceiver() const override { return hasVideo_; }
  OperationResult setVideoCodecPreferences(const std::vector<CodecCapability> &codecs) override;
  PortResult<std::shared_ptr<DataChannel>> createDataChannel(const std::string &label, bool ordered,
                                                             std::optional<int> maxRetransmits) override;
  void createOffer(bool iceRestart, DescriptionCompletion completion) override;
  void createAnswer(DescriptionCompletion completion) override;
  void setLocalDescription(const SessionDescription &description, OperationCompletion completion) override;
  void setRemoteDescription(const SessionDescription &description, OperationCompletion completion) override;
  std::optional<std::string> remoteDescriptionSdp() const override;
  void addIceCandidate(const IceCandidate &candidate, OperationCompletion completion) override;
  OperationResult setConfiguration(const PeerConnectionConfiguration &configuration) override;
  void submitFrame(std::shared_ptr<const PixelBuffer> frame, int64_t timeNs) override;
  std::shared_ptr<FrameSink> frameSink() override { return sender_; }
  void adaptOutputFormat(int width, int height, int fps) override;
  void setVideoEncoding(const VideoEncoding &encoding) override;
  std::optional<VideoEncoding> videoEncoding() const override { return encoding_; }
  void getStatistics(StatisticsCompletion completion) override;
  void close() override;

  // The payload type and profile-level-id of the first H.264 format of the first video section
  // of an SDP text ("" when it names none); packetization-mode 1 is preferred.
  struct H264Format {
    int payloadType = -1;
    std::string profileLevelId;
  };
  static H264Format firstH264Format(const std::string &sdp);

  // The receive jitter buffer's latency in milliseconds (webrtcbin's "latency"; see build()).
  static constexpr unsigned receiveLatencyMs = 10;
  // When the last frame goes out again after the screen went still, in milliseconds since the last
  // frame that was not such a repeat. The first comes soon enough that a lost end of a change is
  // repaired before a user waits for it, and late enough that changes in a steady run (typing,
  // scrolling) do not each bring one, nor one land just before the next change; the second covers
  // a first repeat lost with it.
  static constexpr int stillRepeats[] = {250, 1000};

 private:
  struct PromiseReply {
    std::string error;
    std::optional<SessionDescription> description;
    std::vector<StatisticsEntry> statistics;
  };
  using ReplyHandler = std::function<void(PromiseReply &)>;
  struct PromiseRelease {
    void operator()(GstPromise *promise) const;
  };
  // A request waiting for webrtcbin: what completes it and the connection's reference to its promise.
  struct PendingRequest {
    ReplyHandler handler;
    std::unique_ptr<GstPromise, PromiseRelease> promise;
  };

  WebRtcBinPeerConnection(PeerConnectionObserver &observer);
  bool build(const PeerConnectionConfiguration &configuration);
  void connectSignals();
  // A promise for one request, held in pending_ (the returned pointer is borrowed: emit it).
  GstPromise *newPromise(int kind, ReplyHandler handler);
  void completeSoon(std::function<void()> task);
  void onConnectionUp();
  void onKeyFrameRequested();
  void countTransportBytes();
  // Pushes the latest frame again at the next of stillRepeats, counted from the frame just pushed.
  void scheduleStillRepeat(size_t index);
  void applyTurnServers(const std::vector<IceServer> &servers);
  // The refusal of a track asked for on a closed connection or one that has its video.
  OperationResult refuseTrack(const char *what) const;
  // The send chain is complete: the frame sender takes its source and encoder.
  void startSending(GstElement *appsrc, GstElement *encoder, const std::string &streamId);

  PeerConnectionObserver &observer_;
  std::unique_ptr<QObject> context_;
  std::shared_ptr<MainThreadRelay> relay_;
  std::shared_ptr<WebRtcBinStreamingState> streaming_;
  GstElement *pipeline_ = nullptr;
  GstElement *webrtc_ = nullptr;
  GstWebRTCICE *ice_ = nullptr;
  std::vector<unsigned long> handlers_;
  std::function<bool(std::string_view)> mediaStepFailure_;  // tests: see PeerConnectionConfiguration
  bool closed_ = false;
  bool hasVideo_ = false;
  bool sending_ = false;
  bool transportCounted_ = false;
  std::vector<std::string> localMids_;
  std::vector<std::string> turnServersAdded_;
  uint64_t nextRequest_ = 1;
  std::map<uint64_t, PendingRequest> pending_;
  // Host send chain.
  GstElement *scaleFilter_ = nullptr;
  GstElement *payloader_ = nullptr;
  GstElement *capsSetter_ = nullptr;
  std::shared_ptr<WebRtcBinFrameSender> sender_;  // with the chain
  std::unique_ptr<QTimer> stillRepeat_;
  size_t nextStillRepeat_ = 0;  // index into stillRepeats of the repeat stillRepeat_ waits for
  int encodeWidth_ = 0;
  int encodeHeight_ = 0;
  int maxFps_ = 0;
  std::optional<VideoEncoding> encoding_;
};

}  // namespace farhand::platform
