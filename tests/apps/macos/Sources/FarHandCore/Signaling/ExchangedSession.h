// One side of a coordinator session whose access-code exchange has completed, over the coordinator
// rig (scripted service, manual clock, fake peer connections under real PeerSessions), with a real
// exchange and real device signatures: the test plays the other side, so every description is
// signed and verified as between two peers.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoordinatorTestRig.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "TolvaneCore/SdpAuth.h"
#include "WrapperTestKey.h"

namespace farhand::testing::exchanged {

using TolvaneCore::PakeExchange;
using TolvaneCore::SessionRole;

inline constexpr const char *accessCode = "R5TD9HC2N6JB";
inline const std::string sessionID(32, 'a');
inline const std::string otherSessionID(32, 'b');

// Descriptions as a real connection makes them: they carry their DTLS fingerprint.
inline std::string description(const std::string &fingerprint) {
  return "v=0\r\na=fingerprint:sha-256 " + fingerprint +
         "\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rtpmap:96 H264/90000\r\n";
}

// One side of a session whose access-code exchange has completed; the test plays the other side
// (`peerExchange`, signing with `peerKey`).
struct ExchangedSession {
  explicit ExchangedSession(SessionRole role, CaptureSourceKind captureSource = CaptureSourceKind::synthetic,
                            const std::function<void(CoordinatorSeams &)> &adjust = {},
                            FHConfig config = CoordinatorTestRig::testConfig())
      : rig(role, std::move(config), captureSource, smallPicture(adjust)),
        peerExchange(role == SessionRole::Controller ? SessionRole::Host : SessionRole::Controller, accessCode,
                     CoordinatorTestRig::hostDeviceID, sessionID, peerKey.canonical()) {
    rig.connections.onCreate = [](platform::FakePeerConnection &connection) {
      connection.offerSdp = description("0F:FE");
      connection.answerSdp = description("A5:5A");
    };
    rig.coordinator->setConsentRequired(false);
    rig.signaling->authenticate();
    settle();
    const bool controller = role == SessionRole::Controller;
    auto grant = CoordinatorTestRig::grant(sessionID);
    grant.hostPubkey = controller ? peerKey.canonical() : rig.identity->publicKeyBase64();
    grant.controllerPubkey = controller ? rig.identity->publicKeyBase64() : peerKey.canonical();
    EXPECT_EQ(runTask(rig.probe().beginSession(grant, role)), true);

    PakeExchange own(role, accessCode, CoordinatorTestRig::hostDeviceID, sessionID, rig.identity->publicKeyBase64());
    auto &offering = controller ? own : peerExchange;
    auto &answering = controller ? peerExchange : own;
    answering.step(offering.step(answering.step(offering.step(std::nullopt))));
    EXPECT_TRUE(own.isComplete() && peerExchange.isComplete());
    rig.probe().completeExchange(std::move(own));
    rig.coordinator->expectPeerPublicKey(peerKey.canonical());
    rig.events.clear();
  }

  // A host streams a small test picture: the fake connection keeps every frame it is given, and
  // full-size frames would make each turn of the event loop slower than the last.
  static std::function<void(CoordinatorSeams &)> smallPicture(std::function<void(CoordinatorSeams &)> adjust) {
    return [adjust = std::move(adjust)](CoordinatorSeams &seams) {
      seams.frameProducers = [](CaptureSourceKind) { return std::make_unique<SyntheticFrameSource>(64, 48, 30); };
      if (adjust) adjust(seams);
    };
  }

  // The machine's answer to the completed exchange: the peer connection starts.
  void startPeer() {
    auto probe = rig.probe();
    runTask(probe.performActions(probe.machine().pakeSucceeded(rig.clock->now())));
  }

  // An "sdp" the peer signed for `session`.
  SDPPayload peerSDP(const std::string &type, const std::string &sdp, std::optional<bool> restart = std::nullopt,
                     const std::string &session = sessionID) {
    const auto signature = TolvaneCore::SdpAuth::sign(peerExchange, session, type, sdp, peerKey, peerKey.canonical());
    return SDPPayload::withSignature(session, type, sdp, restart, signature);
  }
  void push(const SDPPayload &payload) {
    rig.signaling->push("sdp", payload.toJson());
    settle();
  }
  void pushCandidate(int index, const std::string &session = sessionID) {
    rig.signaling->push("ice", ICEPayload{session, candidate(index), "0", 0}.toJson());
    settle();
  }
  static std::string candidate(int index) {
    return "candidate:" + std::to_string(index) + " 1 udp 2122260223 192.0.2.1 " + std::to_string(40000 + index) +
           " typ host";
  }
  // Verifies a description this side sent, as the peer does.
  void expectVerifies(const SDPPayload &sent) {
    const auto signature = sent.signature();
    ASSERT_TRUE(signature);
    EXPECT_NO_THROW(TolvaneCore::SdpAuth::verify(peerExchange, sent.sessionId, sent.sdpType, sent.sdp, *signature,
                                                 rig.identity->publicKeyBase64()));
  }

  platform::FakePeerConnection &connection() { return *rig.connections.last(); }

  // Opens a data channel as the library reports it: the offerer's own, or one the peer opened.
  void openChannel(const std::string &label) {
    auto &fake = connection();
    if (auto found = fake.channels.find(label); found != fake.channels.end()) {
      found->second->currentState = platform::DataChannelState::open;
      fake.observer().onDataChannelStateChanged(label, platform::DataChannelState::open);
    } else {
      auto channel = std::make_shared<platform::FakeDataChannel>(label, label == "ctrl", std::nullopt);
      channel->currentState = platform::DataChannelState::open;
      fake.channels[label] = channel;
      fake.observer().onRemoteDataChannel(channel);
    }
    settle();
  }
  // The types sent on a channel, in order.
  std::vector<std::string> sentTypes(const std::string &label) {
    std::vector<std::string> types;
    for (const auto &text : connection().channels.at(label)->sent)
      types.push_back(Envelope::decode(text)->type);
    return types;
  }
  nlohmann::json lastSentPayload(const std::string &label) {
    return nlohmann::json::parse(Envelope::decode(connection().channels.at(label)->sent.back())->payload);
  }
  void receiveCtrl(const std::string &type, const nlohmann::json &payload) {
    connection().observer().onDataChannelMessage(
        "ctrl", *Envelope::encodeObject(type, std::nullopt, std::nullopt, std::nullopt, payload));
    settle();
  }
  void iceState(platform::IceConnectionState state) {
    connection().observer().onIceConnectionStateChanged(state);
    settle();
  }
  // The machine's next tick, `seconds` from now.
  // The coordinator's next tick (the machine's, then the restart retry), `seconds` from now.
  void tickAfter(double seconds) {
    rig.clock->advance(TolvaneCore::CoreSeconds(seconds));
    runTask(rig.probe().tick());
  }
  std::vector<std::string> connectionCalls(std::string_view prefix) {
    std::vector<std::string> found;
    for (const auto &call : connection().calls)
      if (call.starts_with(prefix)) found.push_back(call);
    return found;
  }

  wrapper_test::TestSigner peerKey;
  CoordinatorTestRig rig;
  PakeExchange peerExchange;
};

}  // namespace farhand::testing::exchanged
