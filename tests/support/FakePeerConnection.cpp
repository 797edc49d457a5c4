#include "FakePeerConnection.h"

#include <algorithm>

#include "FarHandCore/Transport/MainThreadRelay.h"

namespace farhand::platform {

bool FakeDataChannel::sendText(const std::string &text) {
  if (refuseSends || currentState != DataChannelState::open) return false;
  sent.push_back(text);
  return true;
}

bool FakePeerConnection::addScreenTrack(const std::string &streamId) {
  calls.push_back("addScreenTrack " + streamId);
  videoStreamId = streamId;
  return true;
}

bool FakePeerConnection::addReceiveOnlyVideo(const std::string &streamId) {
  calls.push_back("addReceiveOnlyVideo " + streamId);
  videoStreamId = streamId;
  return true;
}

bool FakePeerConnection::setVideoCodecPreferences(const std::vector<CodecCapability> &codecs) {
  calls.push_back("setVideoCodecPreferences");
  if (videoStreamId.empty()) return false;
  codecPreferences = codecs;
  return true;
}

std::shared_ptr<DataChannel> FakePeerConnection::createDataChannel(const std::string &label, bool ordered,
                                                                   std::optional<int> maxRetransmits) {
  calls.push_back("createDataChannel " + label);
  auto channel = std::make_shared<FakeDataChannel>(label, ordered, maxRetransmits);
  channels[label] = channel;
  return channel;
}

void FakePeerConnection::createOffer(bool iceRestart, DescriptionCompletion completion) {
  calls.push_back(iceRestart ? "createOffer restart" : "createOffer");
  DescriptionResult result =
      createError ? DescriptionResult(*createError) : DescriptionResult(SessionDescription{SdpType::offer, offerSdp});
  MainThreadRelay::postToApplication([completion, result] { completion(result); });
}

void FakePeerConnection::createAnswer(DescriptionCompletion completion) {
  calls.push_back("createAnswer");
  DescriptionResult result =
      createError ? DescriptionResult(*createError) : DescriptionResult(SessionDescription{SdpType::answer, answerSdp});
  MainThreadRelay::postToApplication([completion, result] { completion(result); });
}

void FakePeerConnection::setLocalDescription(const SessionDescription &description, OperationCompletion completion) {
  calls.push_back("setLocalDescription");
  if (!setLocalError) localDescriptions.push_back(description);
  OperationResult result = setLocalError;
  MainThreadRelay::postToApplication([completion, result] { completion(result); });
}

void FakePeerConnection::setRemoteDescription(const SessionDescription &description, OperationCompletion completion) {
  calls.push_back("setRemoteDescription");
  if (!setRemoteError) remoteDescriptions.push_back(description);
  OperationResult result = setRemoteError;
  MainThreadRelay::postToApplication([completion, result] { completion(result); });
}

std::optional<std::string> FakePeerConnection::remoteDescriptionSdp() const {
  if (installedRemoteOverride) return *installedRemoteOverride;
  if (closed || remoteDescriptions.empty()) return std::nullopt;
  return remoteDescriptions.back().sdp;
}

void FakePeerConnection::addIceCandidate(const IceCandidate &candidate, OperationCompletion completion) {
  calls.push_back("addIceCandidate " + candidate.candidate);
  OperationResult result;
  if (std::find(refusedCandidates.begin(), refusedCandidates.end(), candidate.candidate) != refusedCandidates.end()) {
    result = PeerConnectionError{"refused candidate " + candidate.candidate};
  } else {
    addedCandidates.push_back(candidate);
  }
  MainThreadRelay::postToApplication([completion, result] { completion(result); });
}

bool FakePeerConnection::setConfiguration(const PeerConnectionConfiguration &newConfiguration) {
  calls.push_back("setConfiguration");
  if (refuseConfiguration) return false;
  configuration = newConfiguration;
  ++configurationsApplied;
  return true;
}

void FakePeerConnection::submitFrame(std::shared_ptr<const PixelBuffer> frame, int64_t timeNs) {
  frames.emplace_back(std::move(frame), timeNs);
}

void FakePeerConnection::adaptOutputFormat(int width, int height, int fps) {
  adaptations.emplace_back(width, height, fps);
}

void FakePeerConnection::setVideoEncoding(const VideoEncoding &newEncoding) {
  calls.push_back("setVideoEncoding");
  encoding = newEncoding;
}

void FakePeerConnection::getStatistics(StatisticsCompletion completion) {
  auto entries = statistics;
  MainThreadRelay::postToApplication([completion, entries] { completion(entries); });
}

void FakePeerConnection::close() {
  if (!closed) calls.push_back("close");
  closed = true;
}

std::unique_ptr<PeerConnection> FakePeerConnectionFactory::create(const PeerConnectionConfiguration &configuration,
                                                                  PeerConnectionObserver &observer) {
  if (refuseNext) {
    refuseNext = false;
    return nullptr;
  }
  auto connection = std::make_unique<FakePeerConnection>(configuration, observer);
  created.push_back(connection.get());
  if (onCreate) onCreate(*connection);
  return connection;
}

}  // namespace farhand::platform
