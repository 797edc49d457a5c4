// A computer whose GStreamer lacks an H.264 element its role needs, through the coordinator's
// seams: the host ends every session it is given at once with bye "error" (before anyone is asked
// to allow it), the controller refuses to connect with the sentence that names what to install,
// and a controller told "error" by its host says the host could not share its screen.
#include <gtest/gtest.h>

#include "CoordinatorTestRig.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"

namespace farhand {
namespace {

using testing::CoordinatorTestRig;
using testing::runTask;
using testing::settle;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;
namespace event = coordinator_event;

// This code and the rig's host ID pass the input checks of connect(), so in the controller test
// the decoder gap is what is left to refuse the second request.
constexpr const char *accessCode = "R5TD-9HC2-N6JB";
const std::string sessionID(32, 'a');

const VideoCodecGap noEncoder(PeerMediaRole::sendScreen, {{"x264enc", "gstreamer1.0-plugins-ugly"}});
const VideoCodecGap noDecoder(PeerMediaRole::receiveScreen, {{"avdec_h264", "gstreamer1.0-libav"}});

// A coordinator of `role` over connections that lack what `missing` names, its signalling
// authenticated.
struct RigWithout {
  // The member order carries this construction: the seams lambda captures `this` and hands
  // `connections` to the coordinator's session factory, so `connections` has to exist before `rig`
  // is built. Destruction runs the other way round, and the coordinator is gone before the
  // connections it uses.
  RigWithout(SessionRole role, std::vector<VideoCodecGap> missing)
      : connections(withGaps(std::move(missing))),
        rig(role, CoordinatorTestRig::testConfig(), CaptureSourceKind::synthetic, [this](CoordinatorSeams &seams) {
          seams.peerSessions = std::make_unique<ConnectionPeerSessionFactory>(connections);
        }) {
    // Runs once both members exist, and settles so that the work started by authentication is done
    // before a test connects or pushes a message.
    rig.signaling->authenticate();
    settle();
  }
  // Static because it runs in the initialiser list, before the object is complete. The gaps are
  // set on a local factory, so they are already in place when the coordinator is first handed it.
  static platform::FakePeerConnectionFactory withGaps(std::vector<VideoCodecGap> missing) {
    platform::FakePeerConnectionFactory factory;
    factory.missing = std::move(missing);
    return factory;
  }
  platform::FakePeerConnectionFactory connections;
  CoordinatorTestRig rig;
};

TEST(MissingVideoCodec, EachRoleReadsOnlyWhatItNeeds) {
  struct Case {
    SessionRole role;
    std::vector<VideoCodecGap> missing;
    VideoCodecGap expected;
  };
  // An empty VideoCodecGap means that the role lacks nothing it needs. The third row lists both
  // gaps with the decoder first: a lookup that took the first entry would give noDecoder there, so
  // the match has to be made on the media role, sendScreen for a host and receiveScreen for a
  // controller.
  const Case cases[] = {
      {SessionRole::Host, {noEncoder}, noEncoder},
      {SessionRole::Host, {noDecoder}, VideoCodecGap()},
      {SessionRole::Host, {noDecoder, noEncoder}, noEncoder},
      {SessionRole::Controller, {noDecoder}, noDecoder},
      {SessionRole::Controller, {noEncoder}, VideoCodecGap()},
      {SessionRole::Controller, {}, VideoCodecGap()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    RigWithout without(c.role, c.missing);
    EXPECT_EQ(without.rig.coordinator->videoCodecGap(), c.expected);
  }
}

TEST(MissingVideoCodec, AHostThatCannotEncodeEndsEachSessionAtOnceWithAnErrorBye) {
  for (const bool encoderMissing : {true, false}) {
    SCOPED_TRACE(encoderMissing);
    RigWithout without(SessionRole::Host, encoderMissing ? std::vector{noEncoder} : std::vector<VideoCodecGap>{});
    auto &rig = without.rig;
    auto grant = CoordinatorTestRig::grant(sessionID);
    grant.controllerPubkey = rig.identity->publicKeyBase64();
    rig.signaling->push("session_start", grant.toJson());
    settle();
    // The grant is reported in both runs, so the host does take the session and then ends it; it
    // does not ignore the message.
    ASSERT_EQ(rig.eventsOf<event::SessionGranted>().size(), 1u);
    if (encoderMissing) {
      ASSERT_EQ(rig.signaling->byes.size(), 1u);
      EXPECT_EQ(rig.signaling->byes[0].sessionID, sessionID);
      EXPECT_EQ(rig.signaling->byes[0].reason, "error");
      // The service is told just "error", while the person at the host reads the gap's own
      // sentence, which names what is missing.
      EXPECT_EQ(rig.coordinator->lastError(), noEncoder.sentence());
      EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed("error"));
      // The session ID is cleared although the phase still tells how the session closed.
      EXPECT_FALSE(rig.coordinator->sessionID().has_value());
      // No exchange and no consent prompt: the session ended before either.
      EXPECT_FALSE(rig.probe().pakeRequired());
      EXPECT_TRUE(rig.eventsOf<event::ConsentRequested>().empty());
      // No connection was created, so the gap was found without trying to build one.
      EXPECT_TRUE(without.connections.created.empty());
    } else {
      // The control run: the same grant without the gap goes on to the access-code exchange. It
      // shows that the empty lists above come from the gap and not from a grant that led nowhere.
      EXPECT_TRUE(rig.signaling->byes.empty());
      EXPECT_TRUE(rig.probe().pakeRequired());
      EXPECT_EQ(rig.coordinator->phase(), SessionPhase::connecting());
    }
  }
}

TEST(MissingVideoCodec, AControllerThatCannotDecodeRefusesToConnectAndNamesWhatToInstall) {
  RigWithout without(SessionRole::Controller, {noDecoder});
  auto &rig = without.rig;
  // Malformed input is still told first; a well-formed request never reaches the service.
  const auto malformed = runTask(rig.coordinator->connect("12345", accessCode, false));
  // Two optionals are nested here: the outer one comes from runTask, the inner one is connect's
  // own and holds a value when it refuses.
  ASSERT_TRUE(malformed.has_value() && malformed->has_value());
  EXPECT_EQ(**malformed, ConnectRefusal(TransportError::invalidDeviceID));
  const auto result = runTask(rig.coordinator->connect(CoordinatorTestRig::hostDeviceID, accessCode, false));
  ASSERT_TRUE(result.has_value() && result->has_value());
  // The refusal holds either a TransportError, as above, or a ConnectFailure. get_if takes a
  // pointer and gives null for the other alternative, so a refusal of the wrong kind fails the
  // assertion below.
  const auto *failure = std::get_if<ConnectFailure>(&**result);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->code(), SessionCoordinator::missingVideoCodecCode);
  EXPECT_EQ(ConnectFailureSentences::sentence(*failure),
            "This computer cannot show the other computer's screen: GStreamer's H.264 decoder is missing. Install "
            "gstreamer1.0-libav and open Tamberlowen again.");
  // Calls are matched by prefix, so a recorded entry counts whatever follows the name in it.
  EXPECT_EQ(std::ranges::count_if(rig.signaling->calls,
                                  [](const std::string &call) { return call.starts_with("connectRequest"); }),
            0);
  // A refused connect leaves the phase where it was, so no session has to be closed before another
  // attempt.
  EXPECT_EQ(rig.coordinator->phase(), SessionPhase::idle());
}

TEST(MissingVideoCodec, AControllerToldErrorByItsHostSaysTheHostCouldNotShareItsScreen) {
  for (const auto role : {SessionRole::Controller, SessionRole::Host}) {
    SCOPED_TRACE(static_cast<int>(role));
    CoordinatorTestRig rig(role);
    rig.signaling->authenticate();
    settle();
    runTask(rig.probe().beginSession(CoordinatorTestRig::grant(sessionID), role));
    rig.events.clear();
    rig.signaling->push("bye", {{"sessionId", sessionID}, {"reason", "error"}});
    settle();
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed("error"));
    EXPECT_TRUE(rig.signaling->byes.empty());
    const auto failed = rig.eventsOf<event::ConnectFailed>();
    if (role == SessionRole::Host) {
      EXPECT_TRUE(failed.empty());
      continue;
    }
    EXPECT_EQ(rig.eventNames(), (std::vector<std::string>{"bye", "pakeFailed", "connectFailed", "phase"}));
    ASSERT_EQ(failed.size(), 1u);
    const std::string shown = ConnectFailureSentences::sentence(failed[0].failure);
    EXPECT_EQ(shown, ConnectFailureSentences::hostCouldNotShareSentence);
    EXPECT_EQ(rig.coordinator->lastError(), shown);
    // Neither a wait for video nor the network.
    EXPECT_EQ(shown.find("waiting"), std::string::npos);
    EXPECT_EQ(shown.find("network"), std::string::npos);
  }
}

}  // namespace
}  // namespace farhand
