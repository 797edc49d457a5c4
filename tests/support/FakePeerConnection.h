#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Transport/PeerConnection.h"
#include "FarHandCore/Transport/PeerConnectionFactory.h"
#include "FarHandCore/Transport/PeerConnectionObserver.h"

namespace farhand::platform {

// A data channel that records what is sent; tests set its state.
class FakeDataChannel final : public DataChannel {
 public:
  FakeDataChannel(std::string label, bool ordered, std::optional<int> maxRetransmits)
      : label_(std::move(label)), ordered(ordered), maxRetransmits(maxRetransmits) {}
  std::string label() const override { return label_; }

 private:
  std::string label_;

 public:
  DataChannelState state() const override { return currentState; }
  OperationResult sendText(const std::string &text) override;
  void close() override { closed = true; }

  DataChannelState currentState = DataChannelState::connecting;
  bool ordered;
  std::optional<int> maxRetransmits;
  bool refuseSends = false;
  bool closed = false;
  std::vector<std::string> sent;
};

// What a FakePeerConnectionFactory keeps of its connections after they are gone: a closed or
// refused session frees its connection, so tests read what happened to it here.
struct FakePeerConnectionRecord {
  std::vector<std::string> calls;  // every connection's calls, in order (as FakePeerConnection::calls)
  int remoteDescriptionsSet = 0;   // setRemoteDescription calls that succeeded
  int live = 0;                    // connections made and not yet destroyed
};

// A peer connection for unit tests of the rules above the seam: it records every call, completes
// requests on the main thread a moment later (as the real one does) with what the test scripted,
// and lets the test play the library's events through observer().
class FakePeerConnection final : public PeerConnection {
 public:
  FakePeerConnection(PeerConnectionConfiguration configuration, PeerConnectionObserver &observer,
                     std::shared_ptr<FakePeerConnectionRecord> record)
      : initialConfiguration(configuration),
        configuration(std::move(configuration)),
        observer_(observer),
        record_(std::move(record)) {
    ++record_->live;
  }
  ~FakePeerConnection() override { --record_->live; }
  FakePeerConnection(const FakePeerConnection &) = delete;
  FakePeerConnection &operator=(const FakePeerConnection &) = delete;

  PeerConnectionObserver &observer() { return observer_; }

  OperationResult addScreenTrack(const std::string &streamId) override;
  OperationResult addReceiveOnlyVideo(const std::string &streamId) override;
  bool hasVideoTransceiver() const override { return !videoStreamId.empty(); }
  OperationResult setVideoCodecPreferences(const std::vector<CodecCapability> &codecs) override;
  PortResult<std::shared_ptr<DataChannel>> createDataChannel(const std::string &label, bool ordered,
                                                             std::optional<int> maxRetransmits) override;
  void createOffer(bool iceRestart, DescriptionCompletion completion) override;
  void createAnswer(DescriptionCompletion completion) override;
  void setLocalDescription(const SessionDescription &description, OperationCompletion completion) override;
  void setRemoteDescription(const SessionDescription &description, OperationCompletion completion) override;
  std::optional<std::string> remoteDescriptionSdp() const override;
  void addIceCandidate(const IceCandidate &candidate, OperationCompletion completion) override;
  OperationResult setConfiguration(const PeerConnectionConfiguration &newConfiguration) override;
  void submitFrame(std::shared_ptr<const PixelBuffer> frame, int64_t timeNs) override;
  std::shared_ptr<FrameSink> frameSink() override { return sink; }
  void adaptOutputFormat(int width, int height, int fps) override;
  void setVideoEncoding(const VideoEncoding &encoding) override;
  std::optional<VideoEncoding> videoEncoding() const override { return encoding; }
  void getStatistics(StatisticsCompletion completion) override;
  void close() override;

  // Everything the test can script or read.
  PeerConnectionConfiguration initialConfiguration;
  PeerConnectionConfiguration configuration;
  int configurationsApplied = 0;
  bool refuseConfiguration = false;
  // A media set-up call that fails with this error ("addScreenTrack", "addReceiveOnlyVideo",
  // "setVideoCodecPreferences"), as the library would: nothing of it stays.
  std::map<std::string, PeerConnectionError> mediaFailures;
  std::vector<std::string> calls;  // "addScreenTrack fh-media", "createOffer restart", ...
  std::string videoStreamId;
  std::optional<std::vector<CodecCapability>> codecPreferences;
  std::map<std::string, std::shared_ptr<FakeDataChannel>> channels;
  std::string offerSdp = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\n";
  std::string answerSdp = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\n";
  std::optional<PeerConnectionError> createError;
  std::optional<PeerConnectionError> setLocalError;
  std::optional<PeerConnectionError> setRemoteError;
  std::vector<std::string> refusedCandidates;  // candidate texts that fail
  std::vector<SessionDescription> localDescriptions;
  std::vector<SessionDescription> remoteDescriptions;
  // What remoteDescriptionSdp() answers; by default the last remote description set.
  std::optional<std::optional<std::string>> installedRemoteOverride;
  std::vector<IceCandidate> addedCandidates;
  std::vector<std::pair<std::shared_ptr<const PixelBuffer>, int64_t>> frames;  // through submitFrame
  std::shared_ptr<FrameSink> sink;                                             // what frameSink() answers
  std::vector<std::tuple<int, int, int>> adaptations;
  std::optional<VideoEncoding> encoding;
  std::vector<StatisticsEntry> statistics;
  bool closed = false;

 private:
  void call(std::string name);
  OperationResult scriptedFailure(const std::string &method) const;

  PeerConnectionObserver &observer_;
  std::shared_ptr<FakePeerConnectionRecord> record_;
};

// Hands out FakePeerConnections and keeps a pointer to each: valid only while its owner keeps the
// connection (a rebuilt session drops the old one).
class FakePeerConnectionFactory final : public PeerConnectionFactory {
 public:
  PortResult<std::unique_ptr<PeerConnection>> create(const PeerConnectionConfiguration &configuration,
                                                     PeerConnectionObserver &observer) override;
  std::vector<CodecCapability> receiverVideoCapabilities() const override { return receiverCapabilities; }
  std::vector<CodecCapability> senderVideoCapabilities() const override { return senderCapabilities; }
  std::vector<std::string> encoderNames() const override { return encoders; }
  // The gap of `missing` whose role is `role`; none by default.
  VideoCodecGap videoCodecGap(PeerMediaRole role) const override {
    for (const VideoCodecGap &gap : missing)
      if (gap.role() == role) return gap;
    return {};
  }

  FakePeerConnection *last() const { return created.empty() ? nullptr : created.back(); }
  // What happened to the connections, readable after they are destroyed.
  const FakePeerConnectionRecord &record() const { return *record_; }

  bool refuseNext = false;
  // Runs on every new connection before it is handed out (to script what it will answer).
  std::function<void(FakePeerConnection &)> onCreate;
  std::vector<FakePeerConnection *> created;
  std::vector<CodecCapability> receiverCapabilities;
  std::vector<CodecCapability> senderCapabilities;
  std::vector<VideoCodecGap> missing;
  std::vector<std::string> encoders{"H264"};

 private:
  std::shared_ptr<FakePeerConnectionRecord> record_ = std::make_shared<FakePeerConnectionRecord>();
};

}  // namespace farhand::platform
