/*
 * Plays a peer connection without any network. A request is journaled, its outcome is decided at
 * once from the fields the test has set, and the completion is posted to the main thread with a
 * copy of that outcome. Scripting a different answer afterwards therefore doesn't alter a request
 * already made, and a posted completion doesn't touch the connection, which may be gone by then.
 * The factory shares one record among its connections, so their journal outlives them.
 */
#include "FakePeerConnection.h"

#include <algorithm>

#include "FarHandCore/Threading/MainThreadRelay.h"

namespace farhand::platform {

OperationResult FakeDataChannel::sendText(const std::string &text) {
  // A channel that isn't open reports that first, even when refuseSends is set; only accepted
  // texts reach `sent`.
  if (currentState != DataChannelState::open) return PeerConnectionError{"the channel is not open"};
  if (refuseSends) return PeerConnectionError{"the send buffer is full"};
  sent.push_back(text);
  return {};
}

void FakePeerConnection::call(std::string name) {
  // The shared record takes a copy first, because the next line moves the string away.
  record_->calls.push_back(name);
  calls.push_back(std::move(name));
}

OperationResult FakePeerConnection::scriptedFailure(const std::string &method) const {
  // Keys are bare method names, not journal entries: "addScreenTrack", never "addScreenTrack
  // fh-media". An entry isn't used up, so the call keeps failing until the test removes it.
  const auto found = mediaFailures.find(method);
  if (found == mediaFailures.end()) return {};
  return found->second;
}

OperationResult FakePeerConnection::addScreenTrack(const std::string &streamId) {
  call("addScreenTrack " + streamId);
  if (auto failed = scriptedFailure("addScreenTrack")) return failed;
  // Set only on success, since hasVideoTransceiver() answers from this string being non-empty; a
  // refused call is still in the journal.
  videoStreamId = streamId;
  return {};
}

OperationResult FakePeerConnection::addReceiveOnlyVideo(const std::string &streamId) {
  call("addReceiveOnlyVideo " + streamId);
  if (auto failed = scriptedFailure("addReceiveOnlyVideo")) return failed;
  videoStreamId = streamId;
  return {};
}

OperationResult FakePeerConnection::setVideoCodecPreferences(const std::vector<CodecCapability> &codecs) {
  call("setVideoCodecPreferences");
  // Needs an earlier successful addScreenTrack or addReceiveOnlyVideo; this error comes before a
  // scripted one.
  if (videoStreamId.empty()) return PeerConnectionError{"no video transceiver"};
  if (auto failed = scriptedFailure("setVideoCodecPreferences")) return failed;
  codecPreferences = codecs;
  return {};
}

PortResult<std::shared_ptr<DataChannel>> FakePeerConnection::createDataChannel(const std::string &label, bool ordered,
                                                                               std::optional<int> maxRetransmits) {
  call("createDataChannel " + label);
  auto channel = std::make_shared<FakeDataChannel>(label, ordered, maxRetransmits);
  // The map and the caller share one object, so a test can open the channel through `channels`. A
  // second channel with the same label replaces the first here.
  channels[label] = channel;
  return channel;
}

void FakePeerConnection::createOffer(bool iceRestart, DescriptionCompletion completion) {
  // A restart shows only in the journal; the offer text is offerSdp either way.
  call(iceRestart ? "createOffer restart" : "createOffer");
  DescriptionResult result =
      createError ? DescriptionResult(*createError) : DescriptionResult(SessionDescription{SdpType::offer, offerSdp});
  MainThreadRelay::application().post([completion, result] { completion(result); });
}

void FakePeerConnection::createAnswer(DescriptionCompletion completion) {
  call("createAnswer");
  DescriptionResult result =
      createError ? DescriptionResult(*createError) : DescriptionResult(SessionDescription{SdpType::answer, answerSdp});
  MainThreadRelay::application().post([completion, result] { completion(result); });
}

void FakePeerConnection::setLocalDescription(const SessionDescription &description, OperationCompletion completion) {
  call("setLocalDescription");
  if (!setLocalError) localDescriptions.push_back(description);
  OperationResult result = setLocalError;
  MainThreadRelay::application().post([completion, result] { completion(result); });
}

void FakePeerConnection::setRemoteDescription(const SessionDescription &description, OperationCompletion completion) {
  call("setRemoteDescription");
  if (!setRemoteError) {
    remoteDescriptions.push_back(description);
    // Counted at the call, so the record and remoteDescriptionSdp() already show the description
    // before the completion runs.
    ++record_->remoteDescriptionsSet;
  }
  OperationResult result = setRemoteError;
  MainThreadRelay::application().post([completion, result] { completion(result); });
}

std::optional<std::string> FakePeerConnection::remoteDescriptionSdp() const {
  // The outer optional says whether the test overrides, the inner one what is answered: an
  // override holding nullopt means "none installed" even after a description was set. It also wins
  // over `closed`.
  if (installedRemoteOverride) return *installedRemoteOverride;
  if (closed || remoteDescriptions.empty()) return std::nullopt;
  return remoteDescriptions.back().sdp;
}

void FakePeerConnection::addIceCandidate(const IceCandidate &candidate, OperationCompletion completion) {
  call("addIceCandidate " + candidate.candidate);
  OperationResult result;
  // Matched on the whole candidate text; other candidates are accepted, with or without a remote
  // description.
  if (std::find(refusedCandidates.begin(), refusedCandidates.end(), candidate.candidate) != refusedCandidates.end()) {
    result = PeerConnectionError{"refused candidate " + candidate.candidate};
  } else {
    addedCandidates.push_back(candidate);
  }
  MainThreadRelay::application().post([completion, result] { completion(result); });
}

OperationResult FakePeerConnection::setConfiguration(const PeerConnectionConfiguration &newConfiguration) {
  call("setConfiguration");
  if (refuseConfiguration) return PeerConnectionError{"configuration refused"};
  // initialConfiguration keeps what the connection was made with, so a test can compare the two.
  configuration = newConfiguration;
  ++configurationsApplied;
  return {};
}

void FakePeerConnection::submitFrame(std::shared_ptr<const PixelBuffer> frame, int64_t timeNs) {
  frames.emplace_back(std::move(frame), timeNs);
}

void FakePeerConnection::adaptOutputFormat(int width, int height, int fps) {
  adaptations.emplace_back(width, height, fps);
}

void FakePeerConnection::setVideoEncoding(const VideoEncoding &newEncoding) {
  call("setVideoEncoding");
  encoding = newEncoding;
}

void FakePeerConnection::getStatistics(StatisticsCompletion completion) {
  // The entries are copied now; changes to `statistics` before the completion runs aren't seen by
  // it.
  auto entries = statistics;
  MainThreadRelay::application().post([completion, entries] { completion(entries); });
}

void FakePeerConnection::close() {
  // Repeated closes leave one journal entry.
  if (!closed) call("close");
  closed = true;
}

PortResult<std::unique_ptr<PeerConnection>> FakePeerConnectionFactory::create(
    const PeerConnectionConfiguration &configuration, PeerConnectionObserver &observer) {
  if (refuseNext) {
    // Refuses one request only: the following create() succeeds. The refused one leaves no trace
    // in `created` or the record.
    refuseNext = false;
    return nullptr;
  }
  auto connection = std::make_unique<FakePeerConnection>(configuration, observer, record_);
  created.push_back(connection.get());
  // Runs after the connection is listed, so last() already gives it inside the hook.
  if (onCreate) onCreate(*connection);
  return connection;
}

}  // namespace farhand::platform
