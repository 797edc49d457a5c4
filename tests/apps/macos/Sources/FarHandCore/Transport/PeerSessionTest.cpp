// The rules of PeerSession, over the fake peer-connection layer.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <algorithm>

#include "FakePeerConnection.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/SDPOfferTie.h"
#include "QtTestLoop.h"
#include "TolvaneCore/SdpAuth.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using platform::CodecCapability;
using platform::DataChannelState;
using platform::FakePeerConnection;
using platform::FakePeerConnectionFactory;
using platform::IceConnectionState;
using TolvaneCore::ICELinkState;

// Runs a task to completion on the test's event loop.
template <typename T>
T await(QCoro::Task<T> task) {
  // An optional lets the result type do without a default constructor, and it doubles as the sign
  // that the task has finished.
  std::optional<T> result;
  auto runner = [&]() -> QCoro::Task<void> { result.emplace(co_await std::move(task)); };
  auto started = runner();
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(farhand::testing::runUntil([&] { return result.has_value(); }, 5s)) << "task did not finish";
  return std::move(*result);
}

const std::string kFingerprint =
    "a=fingerprint:sha-256 "
    "6B:8B:5D:EA:59:04:20:23:29:C8:87:1C:CC:87:32:BE:DD:8C:66:A5:8E:50:55:EA:8C:D3:B6:5C:09:5E:79:F2\r\n";
// Differs from kFingerprint in the first byte alone, 00 instead of 6B, so a test that uses it
// shows that a single changed byte is enough to be rejected.
const std::string kOtherFingerprint =
    "a=fingerprint:sha-256 "
    "00:8B:5D:EA:59:04:20:23:29:C8:87:1C:CC:87:32:BE:DD:8C:66:A5:8E:50:55:EA:8C:D3:B6:5C:09:5E:79:F2\r\n";

// A minimal H.264 description with a candidate line left in on purpose: the session must strip
// that line before it installs the text.
std::string remoteSdp(const std::string &fingerprint = kFingerprint) {
  return "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n" + fingerprint +
         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video0\r\na=rtpmap:96 H264/90000\r\n"
         "a=candidate:1 1 UDP 2015363327 10.0.0.1 5000 typ host\r\n";
}

// Callbacks of several kinds go into one list of strings, so a test can compare their order and
// also see that nothing else was reported. Control messages, moves and round trips have lists of
// their own.
struct RecordingDelegate : PeerSessionDelegate {
  std::vector<std::string> events;
  std::vector<Envelope> ctrl;
  std::vector<int64_t> moves;
  std::vector<double> roundTrips;
  void didCreateLocalDescription(PeerSession &, const std::string &, const std::string &, bool) override {
    events.push_back("didCreateLocalDescription");
  }
  void didGatherCandidate(PeerSession &, const std::string &candidate, const std::optional<std::string> &mid,
                          std::optional<int> index) override {
    // A missing mid is written as "-" and a missing index as -1. A full one reads "candidate
    // new-candidate video0 0".
    events.push_back("candidate " + candidate + " " + mid.value_or("-") + " " + std::to_string(index.value_or(-1)));
  }
  void didChangeICEState(PeerSession &, ICELinkState state) override {
    events.push_back("ice " + std::string(TolvaneCore::rawValue(state)));
  }
  void didOpenDataChannel(PeerSession &, const std::string &label) override { events.push_back("open " + label); }
  void didReceiveCtrl(PeerSession &, const Envelope &envelope) override { ctrl.push_back(envelope); }
  void didReceiveMouseMove(PeerSession &, const MouseMovePayload &move) override { moves.push_back(move.seq); }
  void didMeasureRoundTrip(PeerSession &, double seconds) override { roundTrips.push_back(seconds); }
  void peerSessionDidReceiveRemoteVideo(PeerSession &) override { events.push_back("remote video"); }
};

CodecCapability codec(std::string name, std::optional<std::string> mode) {
  CodecCapability capability{name, "video/" + name, 90000, {}};
  // Without a mode the parameter is left out altogether, which the session ranks differently from
  // an explicit "0".
  if (mode) capability.parameters["packetization-mode"] = *mode;
  return capability;
}

class PeerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { farhand::testing::testApplication(); }

  // The session is given the fixture's factory and delegate, which outlive it because each test
  // holds its session in a local variable.
  std::unique_ptr<PeerSession> make(bool offerer, PeerMediaRole role, bool relay = false,
                                    std::vector<ICEServerSpec> servers = {}, PeerSessionOptions options = {}) {
    auto session = std::make_unique<PeerSession>(std::move(servers), offerer, role, relay, factory, options);
    session->setDelegate(&delegate);
    return session;
  }
  // Means the connection created last. After a rebuild this is the new one, so a test that still
  // needs the old one must keep a reference from before.
  FakePeerConnection &fake() { return *factory.last(); }
  static platform::PeerConnectionObserver &observer(FakePeerConnection &connection) { return connection.observer(); }
  void openChannels(FakePeerConnection &connection) {
    for (auto &[label, channel] : connection.channels) {
      // The channel's own state changes before the callback, so the session finds both in
      // agreement whichever it consults.
      channel->currentState = DataChannelState::open;
      observer(connection).onDataChannelStateChanged(label, DataChannelState::open);
    }
  }
  static Envelope lastSent(const platform::FakeDataChannel &channel) {
    // Needs at least one message on the channel, since back() has no meaning on an empty list.
    auto decoded = Envelope::decode(channel.sent.back());
    EXPECT_TRUE(decoded.ok());
    return *decoded;
  }

  FakePeerConnectionFactory factory;
  RecordingDelegate delegate;
};

TEST_F(PeerSessionTest, StartSetsUpMediaChannelsAndCodecOrderOnce) {
  // The list mixes upper and lower case, all three packetization cases and a foreign codec, out of
  // order, so that the sorting below has something to do.
  factory.receiverCapabilities = {codec("H264", "0"), codec("VP8", std::nullopt), codec("h264", "1"),
                                  codec("H264", std::nullopt), codec("H264", "1")};
  auto session = make(true, PeerMediaRole::receiveScreen);
  EXPECT_FALSE(session->start());
  // A second start reports success and changes nothing: one connection exists and its calls appear
  // once.
  EXPECT_FALSE(session->start());
  ASSERT_EQ(factory.created.size(), 1u);
  // Media comes before the channels. A refused media step can then end the start before any
  // channel has been opened.
  EXPECT_EQ(fake().calls, (std::vector<std::string>{"addReceiveOnlyVideo fh-media", "setVideoCodecPreferences",
                                                    "createDataChannel ctrl", "createDataChannel hi"}));
  std::vector<std::string> order;
  for (const auto &c : *fake().codecPreferences) {
    order.push_back(
        c.name + "/" +
        (c.parameters.count("packetization-mode") ? c.parameters.at("packetization-mode") : std::string("none")));
  }
  // H.264 comes first, matched without regard to case, with mode 1 before mode 0 and before no
  // mode. Equal entries keep their places: "h264/1" stood before "H264/1" in the input and still
  // does. Other codecs follow and are not removed.
  EXPECT_EQ(order, (std::vector<std::string>{"h264/1", "H264/1", "H264/0", "H264/none", "VP8/none"}));
  EXPECT_TRUE(fake().channels["ctrl"]->ordered);
  EXPECT_EQ(fake().channels["ctrl"]->maxRetransmits, std::nullopt);
  // "hi" trades delivery for speed: no order and no retransmission, so a lost message stays lost.
  // "ctrl" keeps order and has no limit on retransmissions.
  EXPECT_FALSE(fake().channels["hi"]->ordered);
  EXPECT_EQ(fake().channels["hi"]->maxRetransmits, 0);
}

TEST_F(PeerSessionTest, AnswererOpensNoChannelAndRefusedFactoryCanBeRetried) {
  // Makes the next creation fail once, so the second start() below meets a working factory.
  factory.refuseNext = true;
  auto session = make(false, PeerMediaRole::sendScreen);
  auto failed = session->start();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), "This computer could not start a remote session. Try again.");
  EXPECT_FALSE(session->isStarted());
  EXPECT_FALSE(session->start());
  // The list holds no createDataChannel call: the answerer waits for the channels that the offerer
  // opens and adopts them.
  EXPECT_EQ(fake().calls, (std::vector<std::string>{"addScreenTrack fh-media"}));  // no H.264: no preferences
  EXPECT_TRUE(session->hasVideoTrack());
}

TEST_F(PeerSessionTest, WithoutH264TheCodecOrderIsLeftToTheLibrary) {
  factory.receiverCapabilities = {codec("VP8", std::nullopt)};
  auto session = make(true, PeerMediaRole::receiveScreen);
  ASSERT_FALSE(session->start());
  // With no H.264 in the list the session sets no order at all, and the start still succeeds.
  EXPECT_FALSE(fake().codecPreferences);
  EXPECT_TRUE(session->isStarted());
}

TEST_F(PeerSessionTest, CodecReportListsEncodersAndCapabilitiesWithSortedParameters) {
  CodecCapability h264 = codec("H264", "1");
  h264.parameters["profile-level-id"] = "42e01f";
  h264.parameters["level-asymmetry-allowed"] = "1";
  factory.receiverCapabilities = {h264, codec("VP8", std::nullopt)};
  factory.senderCapabilities = {h264};
  const auto report = PeerSession::videoCodecReport(factory);
  EXPECT_EQ(report.at("encoderFactory"), (std::vector<std::string>{"H264"}));
  // The parameters were added in another order and come out sorted by key, joined with semicolons.
  // A codec without parameters, like VP8 below, gets no trailing space.
  EXPECT_EQ(
      report.at("senderCapabilities"),
      (std::vector<std::string>{"video/H264 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"}));
  EXPECT_EQ(report.at("receiverCapabilities").back(), "video/VP8");
}

TEST_F(PeerSessionTest, ConfigurationDropsLoneCredentialsAndFollowsTheRelayFlag) {
  // The first server has a user name but no credential. The name is dropped, but the server itself
  // stays in the list, which is why two servers are expected.
  std::vector<ICEServerSpec> servers{{{"turn:a"}, "user", std::nullopt, std::nullopt},
                                     {{"turn:b"}, "user", "secret", 99}};
  auto session = make(true, PeerMediaRole::none, true, servers);
  ASSERT_FALSE(session->start());
  const auto &configuration = fake().initialConfiguration;
  ASSERT_EQ(configuration.iceServers.size(), 2u);
  EXPECT_EQ(configuration.iceServers[0].username, std::nullopt);
  EXPECT_EQ(configuration.iceServers[1].credential, "secret");
  EXPECT_EQ(configuration.transportPolicy, platform::IceTransportPolicy::relay);
}

TEST_F(PeerSessionTest, OperationsBeforeStartOrAfterCloseFailWithNoPeerConnection) {
  auto session = make(true, PeerMediaRole::none);
  EXPECT_EQ(await(session->createOffer(false)).error().text(), "The session is not open.");
  // A candidate offered before start is an error and is not buffered. Buffering applies to a
  // started session that still lacks its remote description.
  EXPECT_EQ(await(session->addCandidate("c", std::nullopt, 0)), PeerSessionError::noPeerConnection());
  ASSERT_FALSE(session->start());
  session->close();
  // close() sets the state itself and does not report it, so the event list at the end is still
  // empty, even after the second close.
  EXPECT_EQ(session->iceState(), ICELinkState::Closed);
  EXPECT_EQ(await(session->createAnswer()).error(), PeerSessionError::noPeerConnection());
  EXPECT_EQ(await(session->setRemoteDescription("offer", remoteSdp(), "")), PeerSessionError::noPeerConnection());
  session->close();
  EXPECT_TRUE(delegate.events.empty());
}

TEST_F(PeerSessionTest, LocalDescriptionsArePinnedToH264AndInstalled) {
  auto session = make(true, PeerMediaRole::receiveScreen);
  ASSERT_FALSE(session->start());
  // VP8 is listed first and the H.264 level is 42e01f, so both parts of the rewriting have work to
  // do.
  fake().offerSdp =
      "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 97 96\r\na=rtpmap:97 VP8/90000\r\na=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1;profile-level-id=42e01f\r\n";
  auto offer = await(session->createOffer(false));
  ASSERT_TRUE(offer.ok());
  EXPECT_EQ(offer->type, "offer");
  // Two things change: payload 96 moves to the front of the m= line, and 42e01f becomes 42e034.
  // The rtpmap lines keep their order and VP8 remains on offer.
  const std::string pinned =
      "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96 97\r\na=rtpmap:97 VP8/90000\r\na=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1;profile-level-id=42e034\r\n";
  // The offer goes out tied (SDPOfferTie); the connection has it without the tie.
  const auto tie = SDPOfferTie::read(offer->sdp);
  ASSERT_TRUE(tie);
  // The tie differs from the plain text, so it is first read out of the result and then used to
  // build the expected offer.
  EXPECT_EQ(offer->sdp, SDPOfferTie::with(pinned, *tie));
  ASSERT_EQ(fake().localDescriptions.size(), 1u);
  EXPECT_EQ(fake().localDescriptions[0].sdp, pinned);
  fake().createError = platform::PeerConnectionError{"no"};
  // The connection's own reason is passed on inside the session's error.
  EXPECT_EQ(await(session->createAnswer()).error(), PeerSessionError::webRTC("no"));
  // The description is handed back through the task. The delegate hears nothing, neither for the
  // offer nor for the failed answer.
  EXPECT_TRUE(delegate.events.empty());
}

TEST_F(PeerSessionTest, RemoteDescriptionIsInstalledWithoutCandidatesAndItsFingerprintsChecked) {
  auto session = make(false, PeerMediaRole::sendScreen);
  ASSERT_FALSE(session->start());
  // The type is checked before anything is installed, and the session stays usable for the proper
  // offer below.
  EXPECT_EQ(await(session->setRemoteDescription("pranswer", remoteSdp(), "")),
            PeerSessionError::invalidRemoteSignal("sdpType pranswer is neither offer nor answer"));
  const std::string verified = TolvaneCore::SdpAuth::fingerprints(remoteSdp());
  // No remote description exists yet, so the candidate is accepted and held. Installing the offer
  // then releases it.
  EXPECT_FALSE(await(session->addCandidate("early", "video0", 0)));
  EXPECT_EQ(await(session->setRemoteDescription("offer", remoteSdp(), verified)), std::nullopt);
  ASSERT_EQ(fake().remoteDescriptions.size(), 1u);
  EXPECT_EQ(fake().remoteDescriptions[0].sdp.find("a=candidate"), std::string::npos);
  EXPECT_TRUE(session->hasRemoteDescription());
  // The one candidate is the early one. The line inside the description was thrown away and not
  // turned into a candidate.
  ASSERT_EQ(fake().addedCandidates.size(), 1u);
  EXPECT_EQ(fake().addedCandidates[0].sdpMid, "video0");

  auto other = make(true, PeerMediaRole::receiveScreen);
  ASSERT_FALSE(other->start());
  auto *connection = &fake();
  ASSERT_TRUE(await(other->createOffer(false)).ok());  // an answer is taken only for an offer
  // The answer carries the other fingerprint while the verified text has the first, so the
  // comparison made after installing it must fail.
  auto rejected = await(other->setRemoteDescription("answer", remoteSdp(kOtherFingerprint), verified));
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->kind(), PeerSessionError::Kind::installedFingerprintsRejected);
  EXPECT_EQ(rejected->text(), "the fingerprints the peer connection installed are not the ones that were verified");
  // A mismatch does not just return an error: it takes the connection down, so nothing can go on
  // over it.
  EXPECT_FALSE(other->isStarted());
  (void)connection;
}

TEST_F(PeerSessionTest, CandidatesAreCheckedBufferedAndReplayedInOrder) {
  auto session = make(false, PeerMediaRole::none);
  ASSERT_FALSE(session->start());
  // Emptiness is tested before the index, so even 99, outside the allowed range, gives no error
  // here.
  EXPECT_EQ(await(session->addCandidate("", std::nullopt, 99)), std::nullopt);  // empty: ignored
  // The nearest values outside the range on either side. 64 itself is still allowed, as c1 shows.
  for (int64_t bad : {int64_t{65}, int64_t{-1}}) {
    EXPECT_EQ(await(session->addCandidate("c", std::nullopt, bad)),
              PeerSessionError::invalidRemoteSignal("sdpMLineIndex " + std::to_string(bad) + " is outside 0...64"));
  }
  // Without an index the candidate is taken as belonging to index 0, which the replay below
  // confirms.
  EXPECT_FALSE(await(session->addCandidate("c0", std::nullopt, std::nullopt)));
  EXPECT_FALSE(await(session->addCandidate("c1", std::nullopt, 64)));
  // c0 and c1 are already held, so these 62 bring the buffer to exactly 64.
  for (int i = 2; i < 64; ++i)
    EXPECT_FALSE(await(session->addCandidate("c" + std::to_string(i), "0", 1)));
  EXPECT_EQ(await(session->addCandidate("c64", std::nullopt, 0)),
            PeerSessionError::invalidRemoteSignal("too many candidates before the remote description"));
  // The refused 65th candidate displaces nothing: the 64 already held stay.
  EXPECT_EQ(session->bufferedCandidateCount(), 64u);
  // One refusal does not stop the replay or fail the description. 64 candidates less c5 leave 63,
  // and position 5 now holds c6.
  fake().refusedCandidates = {"c5"};
  EXPECT_FALSE(
      await(session->setRemoteDescription("offer", remoteSdp(), TolvaneCore::SdpAuth::fingerprints(remoteSdp()))));
  ASSERT_EQ(fake().addedCandidates.size(), 63u);
  EXPECT_EQ(fake().addedCandidates[0].sdpMLineIndex, 0);
  EXPECT_EQ(fake().addedCandidates[1].sdpMLineIndex, 64);
  EXPECT_EQ(fake().addedCandidates[5].candidate, "c6");
  // The buffer is no longer used once the description is installed, so this candidate goes
  // straight to the connection.
  EXPECT_EQ(await(session->addCandidate("late", std::nullopt, 0)), std::nullopt);
  EXPECT_EQ(fake().addedCandidates.back().candidate, "late");
}

TEST_F(PeerSessionTest, IceServerUpdatesAndTheRelaySwitch) {
  auto session = make(true, PeerMediaRole::none);
  // A switch that fails must leave the flag as it was, or a later start would wrongly be
  // relay-only.
  EXPECT_EQ(session->switchToRelayOnly(), PeerSessionError::noPeerConnection());
  EXPECT_FALSE(session->isRelayOnly());
  std::vector<ICEServerSpec> servers{{{"stun:s"}, std::nullopt, std::nullopt, std::nullopt}};
  EXPECT_EQ(session->updateICEServers(servers), std::nullopt);  // before start: stored
  ASSERT_FALSE(session->start());
  EXPECT_EQ(fake().initialConfiguration.iceServers.size(), 1u);
  // The same servers again are no change, so the connection is not asked to apply anything.
  EXPECT_EQ(session->updateICEServers(servers), std::nullopt);
  EXPECT_EQ(fake().configurationsApplied, 0);
  fake().refuseConfiguration = true;
  // The stored list changes only if the connection accepts the new one. After the refusal the
  // session still names the old servers, in step with what the connection uses.
  const auto refusedServers = session->updateICEServers({});
  ASSERT_NE(refusedServers, std::nullopt);
  EXPECT_EQ(refusedServers->kind(), PeerSessionError::Kind::webRTC);
  EXPECT_EQ(session->iceServers(), servers);
  const auto refusedRelay = session->switchToRelayOnly();
  ASSERT_NE(refusedRelay, std::nullopt);
  EXPECT_EQ(refusedRelay->kind(), PeerSessionError::Kind::webRTC);
  EXPECT_FALSE(session->isRelayOnly());
  fake().refuseConfiguration = false;
  EXPECT_EQ(session->switchToRelayOnly(), std::nullopt);
  EXPECT_EQ(fake().configuration.transportPolicy, platform::IceTransportPolicy::relay);
  // Already relay-only, so this succeeds without touching the connection and the count of applied
  // configurations stays at one.
  EXPECT_EQ(session->switchToRelayOnly(), std::nullopt);
  EXPECT_EQ(fake().configurationsApplied, 1);
}

TEST_F(PeerSessionTest, IceStatesAreReportedOncePerChange) {
  auto session = make(true, PeerMediaRole::none);
  ASSERT_FALSE(session->start());
  auto &events = observer(fake());
  events.onIceConnectionStateChanged(IceConnectionState::checking);
  events.onIceConnectionStateChanged(IceConnectionState::checking);
  events.onIceConnectionStateChanged(IceConnectionState::connected);
  // Any change is reported, even one that goes back to "new". Only the repeated "checking" above
  // is left out.
  events.onIceConnectionStateChanged(IceConnectionState::newState);
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"ice checking", "ice connected", "ice new"}));
  session->close();
  // The session knows that it is closed but does not tell the delegate: the count stays at three.
  EXPECT_EQ(session->iceState(), ICELinkState::Closed);
  EXPECT_EQ(delegate.events.size(), 3u);
}

// An outage (the path lost after it was up) whose ICE restart is never answered: the rebuilt
// connection stays checking, and the session reports "failed" once the outage's deadline has
// passed, counted from its first "disconnected" and across the rebuild. A correctness bound on a
// shortened deadline, not a speed target.
TEST_F(PeerSessionTest, AnOutageWhoseRestartIsNeverAnsweredIsReportedFailedAtItsDeadline) {
  const auto deadline = 300ms;
  auto session = make(true, PeerMediaRole::none, false, {}, PeerSessionOptions{.outageDeadline = deadline});
  ASSERT_FALSE(session->start());
  observer(fake()).onIceConnectionStateChanged(IceConnectionState::checking);
  observer(fake()).onIceConnectionStateChanged(IceConnectionState::connected);
  observer(fake()).onIceConnectionStateChanged(IceConnectionState::disconnected);
  const auto outageBegan = std::chrono::steady_clock::now();
  // The restart builds a second connection. The test never installs an answer, so nothing can
  // bring the path back up.
  auto restart = await(session->createOffer(true));
  ASSERT_TRUE(restart.ok());
  ASSERT_EQ(factory.created.size(), 2u);
  // fake() now means the rebuilt connection. Its "checking" must neither end the outage nor start
  // its count again.
  observer(fake()).onIceConnectionStateChanged(IceConnectionState::checking);
  EXPECT_TRUE(session->outageUnderWay());

  // The ten seconds only keep a broken session from hanging the test. The lower bound below is
  // what the test is about.
  ASSERT_TRUE(farhand::testing::runUntil([&] { return session->iceState() == ICELinkState::Failed; }, 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - outageBegan, deadline);
  const std::vector<std::string> ice = [&] {
    std::vector<std::string> states;
    for (const auto &event : delegate.events)
      if (event.rfind("ice ", 0) == 0) states.push_back(event);
    return states;
  }();
  // "checking" appears twice because the new connection reports its own states. "failed" comes
  // from the session's deadline, as the fake never reports it.
  EXPECT_EQ(ice, (std::vector<std::string>{"ice checking", "ice connected", "ice disconnected", "ice checking",
                                           "ice failed"}));
  EXPECT_FALSE(session->outageUnderWay());
}

// Where an outage's count begins and ends: the first "disconnected" starts it and a later one in
// the same outage does not start it again; a connected path ends it, on the same connection or a
// rebuilt one; a connection's own "failed" hands over to the failure grace and ends it; close ends it.
TEST_F(PeerSessionTest, AnOutageIsCountedFromItsFirstDisconnectionUntilAPathIsUpAgain) {
  using S = IceConnectionState;
  // One reported state, and whether an outage must be under way right after it.
  struct Step {
    S state;
    bool underWay;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
  // In the rebuilt case, "checking", "new" and a second "disconnected" all leave the outage
  // running, and "connected" ends it. The last case shows that an outage which has ended does not
  // prevent the next one.
  const Case cases[] = {
      {"recovers by itself", {{S::connected, false}, {S::disconnected, true}, {S::connected, false}}},
      {"completes after the outage", {{S::completed, false}, {S::disconnected, true}, {S::completed, false}}},
      {"a rebuilt connection checking", {{S::connected, false}, {S::disconnected, true}, {S::checking, true},
                                         {S::newState, true}, {S::disconnected, true}, {S::connected, false}}},
      {"the connection's own failure", {{S::connected, false}, {S::disconnected, true}, {S::failed, false}}},
      {"a later outage", {{S::connected, false}, {S::disconnected, true}, {S::connected, false},
                          {S::disconnected, true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto session = make(true, PeerMediaRole::none);
    ASSERT_FALSE(session->start());
    for (const Step &step : c.steps) {
      observer(fake()).onIceConnectionStateChanged(step.state);
      EXPECT_EQ(session->outageUnderWay(), step.underWay) << static_cast<int>(step.state);
    }
    // The last case arrives here with an outage still running, so there it is close() that ends
    // it.
    session->close();
    EXPECT_FALSE(session->outageUnderWay());
  }
}

TEST_F(PeerSessionTest, AdoptedChannelsAndTheirFlags) {
  auto session = make(false, PeerMediaRole::none);
  ASSERT_FALSE(session->start());
  auto &events = observer(fake());
  auto ctrl = std::make_shared<platform::FakeDataChannel>("ctrl", true, std::nullopt);
  // The channel is open before the session sees it, so no later state change will announce it. The
  // session must read the state when it adopts the channel.
  ctrl->currentState = DataChannelState::open;
  events.onRemoteDataChannel(ctrl);
  // A channel with an unknown label is not adopted, and its opening is not reported either.
  events.onRemoteDataChannel(std::make_shared<platform::FakeDataChannel>("other", true, std::nullopt));
  events.onDataChannelStateChanged("other", DataChannelState::open);
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"open ctrl"}));
  EXPECT_TRUE(session->ctrlOpen());
  EXPECT_FALSE(session->isReady());
  // Closing clears the session's note that the channel was open, which is why the next opening is
  // reported a second time.
  events.onDataChannelStateChanged("ctrl", DataChannelState::closing);
  events.onDataChannelStateChanged("ctrl", DataChannelState::closed);
  events.onDataChannelStateChanged("ctrl", DataChannelState::open);
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"open ctrl", "open ctrl"}));
}

TEST_F(PeerSessionTest, IncomingFramesAreFilteredAndAnswered) {
  auto session = make(true, PeerMediaRole::none);
  ASSERT_FALSE(session->start());
  openChannels(fake());
  auto &events = observer(fake());
  auto move = [](int64_t seq) {
    return *Envelope::encode(CtrlType::mouseMove, std::nullopt, std::nullopt, 1, MouseMovePayload{0.5, 0.5, seq});
  };
  // 5 passes, 3 is older and is dropped, the second 5 is a repeat and is dropped, and 6 passes.
  for (int64_t seq : {5, 3, 5, 6})
    events.onDataChannelMessage("hi", move(seq));
  // "hi" takes nothing but moves: a well-formed ping gets neither delivery nor an answer there,
  // and text that is no frame is ignored.
  events.onDataChannelMessage("hi", *Envelope::encodeObject("ping", std::nullopt, std::nullopt, 1, {{"t", 1}}));
  events.onDataChannelMessage("hi", "not a frame");
  EXPECT_EQ(delegate.moves, (std::vector<int64_t>{5, 6}));
  EXPECT_TRUE(delegate.ctrl.empty());

  // Number 1 is older than the 6 already seen, yet it reaches the delegate, because "ctrl"
  // messages skip the check for newer numbers.
  events.onDataChannelMessage("ctrl", move(1));  // not gated on "ctrl"
  events.onDataChannelMessage("ctrl", *Envelope::encodeObject("ping", std::nullopt, std::nullopt, 1, {{"t", 1234}}));
  // A ping whose "t" is not a number is still delivered but not answered, so three control
  // messages arrive and a single pong goes out.
  events.onDataChannelMessage("ctrl", *Envelope::encodeObject("ping", std::nullopt, std::nullopt, 1, {{"t", "x"}}));
  events.onDataChannelMessage("ctrl", "{");
  ASSERT_EQ(delegate.ctrl.size(), 3u);
  EXPECT_EQ(delegate.ctrl[0].type, "mouse_move");
  EXPECT_EQ(delegate.ctrl[1].type, "ping");
  const auto &sent = fake().channels["ctrl"]->sent;
  ASSERT_EQ(sent.size(), 1u);
  const Envelope pong = lastSent(*fake().channels["ctrl"]);
  EXPECT_EQ(pong.type, "pong");
  // The time is echoed exactly as it came, since the sender needs its own value back to measure
  // the round trip.
  EXPECT_EQ(nlohmann::json::parse(pong.payload), (nlohmann::json{{"t", 1234}}));
  EXPECT_FALSE(pong.id);

  // The wall clock in milliseconds, the same scale on which the session reads the time in a pong.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Sent 80 ms ago, so about 0.08 seconds are expected. The tolerance of 0.05 leaves room for a
  // slow machine.
  events.onDataChannelMessage("ctrl",
                              *Envelope::encodeObject("pong", std::nullopt, std::nullopt, 1, {{"t", now - 80}}));
  // A time one minute ahead would give a negative round trip. The session reports zero instead and
  // keeps that as its latest measurement.
  events.onDataChannelMessage("ctrl",
                              *Envelope::encodeObject("pong", std::nullopt, std::nullopt, 1, {{"t", now + 60000}}));
  ASSERT_EQ(delegate.roundTrips.size(), 2u);
  EXPECT_NEAR(delegate.roundTrips[0], 0.08, 0.05);
  EXPECT_EQ(delegate.roundTrips[1], 0.0);
  EXPECT_EQ(session->lastRoundTrip(), 0.0);
}

TEST_F(PeerSessionTest, OutgoingMessagesUseTheirChannelsAndNumberMoves) {
  auto session = make(true, PeerMediaRole::none);
  ASSERT_FALSE(session->start());
  // "hi" not open: seq 1 is used up.
  EXPECT_EQ(session->send(OutboundInput{OutboundInput::Move{0.1, 0.2}}), PeerSessionError::channelNotOpen("hi"));
  EXPECT_EQ(session->sendInputReset(), PeerSessionError::channelNotOpen("ctrl"));
  auto notOpen = session->sendPing();
  ASSERT_TRUE(notOpen);
  EXPECT_EQ(notOpen->text(), FHLog::enabled() ? "The 'ctrl' data channel is not open."
                                              : "The connection to the other computer is not ready yet.");
  openChannels(fake());
  EXPECT_EQ(session->send(OutboundInput{OutboundInput::Move{0.1, 0.2}}), std::nullopt);
  // The failed move took number 1, so the first one delivered carries 2. The receiver needs rising
  // numbers, not unbroken ones, so the gap does no harm.
  EXPECT_EQ(nlohmann::json::parse(lastSent(*fake().channels["hi"]).payload)["seq"], 2);
  EXPECT_EQ(session->outgoingMoveSeq(), 2);
  // The flag tells press from release: false is sent as "key_up". Keys go over "ctrl", which keeps
  // their order.
  EXPECT_EQ(session->send(OutboundInput{OutboundInput::Key{false, KeyPayload{}}}), std::nullopt);
  EXPECT_EQ(lastSent(*fake().channels["ctrl"]).type, "key_up");
  EXPECT_EQ(session->sendInputReset(), std::nullopt);
  const Envelope reset = lastSent(*fake().channels["ctrl"]);
  EXPECT_EQ(reset.type, "input_reset");
  EXPECT_EQ(reset.payload, "{}");
  EXPECT_TRUE(reset.ts);
  EXPECT_FALSE(session->sendQuality(QualityWireMode::sharp));
  EXPECT_EQ(lastSent(*fake().channels["ctrl"]).payload, R"({"mode":"sharp"})");
  // A message the open channel refuses (its buffer is full) is reported as not sent, on either
  // channel, so that a sender can repair it.
  fake().channels["ctrl"]->refuseSends = true;
  EXPECT_EQ(session->sendDisplayInfo(DisplayInfoPayload{1920, 1080, 2.0}),
            PeerSessionError::channelRefused("ctrl", "the send buffer is full"));
  fake().channels["hi"]->refuseSends = true;
  EXPECT_EQ(session->sendMouseMove(0.3, 0.4), PeerSessionError::channelRefused("hi", "the send buffer is full"));
  // The one message is the earlier successful move; the refused one left nothing behind.
  EXPECT_EQ(fake().channels["hi"]->sent.size(), 1u);
}

// Every step of the media set-up that the connection refuses fails the start with the
// connection's reason; the connection goes, and a later start builds a whole one.
TEST_F(PeerSessionTest, AFailedMediaStepFailsTheStartAndLeavesNoConnection) {
  struct Case {
    const char *name;
    PeerMediaRole role;
    // The fake's name for the call that is to fail.
    const char *refusedCall;
    // The codec order is set only if H.264 is available, so the cases that refuse that call must
    // offer the codec or the failure would never occur.
    bool h264;
  };
  const Case cases[] = {
      {"the host's screen track", PeerMediaRole::sendScreen, "addScreenTrack", false},
      {"the host's codec order", PeerMediaRole::sendScreen, "setVideoCodecPreferences", true},
      {"the controller's receive-only video", PeerMediaRole::receiveScreen, "addReceiveOnlyVideo", false},
      {"the controller's codec order", PeerMediaRole::receiveScreen, "setVideoCodecPreferences", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePeerConnectionFactory connections;
    if (c.h264) connections.receiverCapabilities = {codec("H264", "1")};
    bool refusing = true;
    // The failure is planted as the connection is created, before the session makes its first call
    // on it. The flag is captured by reference, so clearing it later lets the retry succeed.
    connections.onCreate = [&](FakePeerConnection &connection) {
      if (refusing) connection.mediaFailures.emplace(c.refusedCall, platform::PeerConnectionError{"no such element"});
    };
    const bool offerer = c.role == PeerMediaRole::receiveScreen;
    PeerSession session({}, offerer, c.role, false, connections);

    const auto failed = session.start();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), PeerSessionError::Kind::mediaSetup);
    EXPECT_NE(failed->text().find("no such element"), std::string::npos) << failed->text();
    EXPECT_FALSE(session.isStarted());
    EXPECT_FALSE(session.hasVideoTrack());
    // The half-built connection was closed and released, not kept for the next try.
    EXPECT_EQ(connections.record().live, 0);
    EXPECT_EQ(connections.record().calls.back(), "close");
    EXPECT_EQ(std::count(connections.record().calls.begin(), connections.record().calls.end(),
                         std::string("createDataChannel ctrl")),
              0)
        << "no channel is opened on a connection without its media";

    refusing = false;
    EXPECT_EQ(session.start(), std::nullopt);
    EXPECT_TRUE(session.isStarted());
    EXPECT_TRUE(connections.last()->hasVideoTransceiver());
    // This speaks of the outgoing track: the controller has a video transceiver as well but no
    // track of its own.
    EXPECT_EQ(session.hasVideoTrack(), c.role == PeerMediaRole::sendScreen);
    // The failed attempt is not counted, so the first whole connection is number 1.
    EXPECT_EQ(session.connectionGeneration(), 1);
  }
}

TEST_F(PeerSessionTest, FramesAndQualityReachOnlyAnOutgoingTrack) {
  auto buffer = std::make_shared<PixelBuffer>(4, 4);
  auto controller = make(true, PeerMediaRole::receiveScreen);
  // Frames handed over before the start, or to a side that only receives, are dropped without an
  // error and without being counted.
  controller->submit(buffer, 1);
  ASSERT_FALSE(controller->start());
  controller->submit(buffer, 1);
  EXPECT_EQ(controller->framesSubmitted(), 0);
  EXPECT_TRUE(fake().frames.empty());

  auto host = make(false, PeerMediaRole::sendScreen);
  QualityProfile early = QualityProfile::profile(QualityWireMode::smooth, 2560, 1440);
  // A profile given before the start is kept and applied once there is a connection, which then
  // sees exactly one adaptation.
  host->apply(early);
  ASSERT_FALSE(host->start());
  ASSERT_EQ(fake().adaptations.size(), 1u);
  EXPECT_EQ(fake().adaptations[0], std::make_tuple(early.encodeWidth, early.encodeHeight, early.maxFramerate));
  host->submit(buffer, 7);
  EXPECT_EQ(host->framesSubmitted(), 1);
  ASSERT_EQ(fake().frames.size(), 1u);
  EXPECT_EQ(fake().frames[0].second, 7);

  // A frame the connection's own sink took on the capture thread is not submitted twice; one that a
  // sink of another (an earlier) connection took is.
  struct Sink : platform::FrameSink {
    Submission submit(std::shared_ptr<const PixelBuffer>, std::int64_t) override { return Submission::taken; }
  };
  EXPECT_EQ(host->frameSink(), nullptr);
  fake().sink = std::make_shared<Sink>();
  EXPECT_EQ(host->frameSink(), fake().sink);
  EXPECT_EQ(controller->frameSink(), nullptr);  // no outgoing track
  // The pointer names the sink that already took this frame. It equals the connection's own sink,
  // so the frame is counted but not passed on again.
  host->submit(buffer, 8, fake().sink.get());
  const Sink earlier;
  // A different sink took this one, so the current connection has not seen it and gets it now.
  // That makes three frames counted (7, 8 and 9) but two passed on (7 and 9).
  host->submit(buffer, 9, &earlier);
  EXPECT_EQ(host->framesSubmitted(), 3);
  ASSERT_EQ(fake().frames.size(), 2u);
  EXPECT_EQ(fake().frames[1].second, 9);

  QualityProfile unknownSize = QualityProfile::profile(QualityWireMode::automatic, 0, 0);
  // A factor below 1 would enlarge the picture, so the session raises 0.5 to 1.0 before it reaches
  // the encoder.
  unknownSize.scaleResolutionDownBy = 0.5;
  host->apply(unknownSize);
  EXPECT_EQ(fake().adaptations.size(), 1u);  // encode width 0: no adaptation
  ASSERT_TRUE(fake().encoding);
  EXPECT_EQ(fake().encoding->scaleResolutionDownBy, 1.0);
  EXPECT_EQ(fake().encoding->maxBitrateBps, unknownSize.maxBitrateBps);
  EXPECT_EQ(host->activeEncodingCapBps(), unknownSize.maxBitrateBps);
}

TEST_F(PeerSessionTest, TheSameRemoteTrackIsReportedOnce) {
  auto session = make(true, PeerMediaRole::receiveScreen);
  ASSERT_FALSE(session->start());
  auto track = std::make_shared<RemoteVideoTrack>("video0", "fh-media");
  observer(fake()).onRemoteVideoTrack(track);
  observer(fake()).onRemoteVideoTrack(track);
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"remote video"}));
  // The session switches the track on when it takes it over.
  EXPECT_TRUE(track->isEnabled());
  EXPECT_EQ(session->remoteVideoTrack(), track);
}

TEST_F(PeerSessionTest, RestartOffersOnAFreshConnectionAndKeepsTheCounters) {
  factory.receiverCapabilities = {codec("H264", "1")};
  auto session = make(true, PeerMediaRole::receiveScreen);
  ASSERT_FALSE(session->start());
  openChannels(fake());
  ASSERT_EQ(session->send(OutboundInput{OutboundInput::Move{0, 0}}), std::nullopt);
  ASSERT_TRUE(await(session->createOffer(false)).ok());
  ASSERT_FALSE(
      await(session->setRemoteDescription("answer", remoteSdp(), TolvaneCore::SdpAuth::fingerprints(remoteSdp()))));
  EXPECT_FALSE(await(session->addCandidate("buffered?", std::nullopt, 0)));
  // Changed after the start, so the rebuild must use the session's present policy and not the one
  // it was created with.
  ASSERT_EQ(session->switchToRelayOnly(), std::nullopt);
  delegate.events.clear();

  // Not awaited yet: the new connection is already there when the call returns, which lets the
  // test act on it before the offer is delivered.
  auto restart = session->createOffer(true);
  ASSERT_EQ(factory.created.size(), 2u);
  auto &fresh = fake();
  EXPECT_EQ(fresh.initialConfiguration.transportPolicy, platform::IceTransportPolicy::relay);
  EXPECT_EQ(fresh.calls[0], "addReceiveOnlyVideo fh-media");
  EXPECT_TRUE(fresh.codecPreferences);
  EXPECT_TRUE(fresh.channels.count("ctrl") && fresh.channels.count("hi"));
  // What belongs to the old connection, its open channels and its remote description, must not
  // carry over to the new one.
  EXPECT_FALSE(session->ctrlOpen());
  EXPECT_FALSE(session->hasRemoteDescription());
  // The other side cannot use a candidate before the offer it belongs to, so the session holds
  // this one back.
  observer(fresh).onIceCandidate({"new-candidate", "video0", 0});
  EXPECT_TRUE(delegate.events.empty());  // held until the offer is out
  bool sentWhenCandidateAppeared = false;
  auto caller = [&]() -> QCoro::Task<void> {
    auto offer = co_await std::move(restart);
    EXPECT_TRUE(offer.ok());
    // Read in the same step in which the caller receives the offer. An empty list proves that the
    // caller can send the offer before the held candidate is released.
    sentWhenCandidateAppeared = delegate.events.empty();
  };
  auto run = caller();
  ASSERT_TRUE(farhand::testing::runUntil([&] { return delegate.events.size() == 1; }, 5s));
  EXPECT_TRUE(sentWhenCandidateAppeared);
  EXPECT_EQ(delegate.events[0], "candidate new-candidate video0 0");
  EXPECT_EQ(fresh.calls[fresh.calls.size() - 2], "createOffer restart");
  openChannels(fresh);
  ASSERT_EQ(session->send(OutboundInput{OutboundInput::Move{0, 0}}), std::nullopt);
  // The first move went out on the old connection as number 1, and the count goes on from there.
  EXPECT_EQ(session->outgoingMoveSeq(), 2);
  EXPECT_EQ(session->connectionGeneration(), 2);
}

TEST_F(PeerSessionTest, AnswererRebuildsWhenASecondOfferArrives) {
  auto session = make(false, PeerMediaRole::sendScreen);
  ASSERT_FALSE(session->start());
  auto frame = std::make_shared<PixelBuffer>(8, 8);
  session->submit(frame, 5);
  const std::string verified = TolvaneCore::SdpAuth::fingerprints(remoteSdp());
  ASSERT_FALSE(await(session->setRemoteDescription("offer", remoteSdp(), verified)));
  ASSERT_EQ(factory.created.size(), 1u);
  // The session already has a remote description, so another offer means that the other side has
  // restarted. The answerer follows with a new connection and installs the offer there.
  ASSERT_FALSE(await(session->setRemoteDescription("offer", remoteSdp(), verified)));
  ASSERT_EQ(factory.created.size(), 2u);
  EXPECT_EQ(fake().remoteDescriptions.size(), 1u);
  ASSERT_EQ(fake().frames.size(), 1u);  // the still screen's last frame goes to the new connection
  EXPECT_EQ(fake().frames[0].first, frame);
  // The repeated frame is not a new submission, so the count stays at one although two connections
  // received it.
  EXPECT_EQ(session->framesSubmitted(), 1);
  EXPECT_TRUE(session->hasRemoteDescription());
}

}  // namespace
}  // namespace farhand
