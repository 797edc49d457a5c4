// The session coordinator through its seams: a scripted signalling service, a manual clock and
// fake peer connections under real PeerSessions. Connect checks, lifecycle, the action executor,
// the signalling callbacks and pushes, clipboard and cursor hand-off, and destruction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "CoordinatorTestRig.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/SilentSide.h"

namespace farhand {
namespace {

using testing::CoordinatorTestRig;
using testing::runTask;
using testing::settle;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;
namespace action = TolvaneCore::session_action;
namespace event = coordinator_event;

// Twelve symbols in three groups of four. The first connect test also sends these symbols in lower
// case with spaces and has them accepted, while the same code with its last symbol cut off is
// refused.
constexpr const char *accessCode = "R5TD-9HC2-N6JB";
// Thirty-two characters, a form the session machine accepts, where "not-a-session-id" is turned
// away below. Tests that need a second, different session repeat another letter to the same
// length.
const std::string sessionID(32, 'a');

// Builds the failure a request yields when the service itself says no. The code decides how the
// coordinator reacts; retryAfter matters to "rate_limited", and the message shows up in the
// sentence for codes that have no wording of their own.
SignalingFailure refusal(std::string code, std::int64_t retryAfter = 0, std::string message = "refused") {
  return WireError::protocolError(std::move(code), std::move(message), retryAfter);
}

// A controller whose signalling is authenticated and whose connect request was granted.
struct OpenControllerSession {
  // The order matters: connect is refused while signalling is not authenticated, and the grant is
  // scripted before the call so that the request is answered within runTask. What is left is a
  // session in the connecting phase with the access-code exchange begun but not completed, which
  // several tests below rely on.
  explicit OpenControllerSession(bool remember = false, FHConfig config = CoordinatorTestRig::testConfig())
      : rig(SessionRole::Controller, std::move(config)) {
    rig.signaling->authenticate();
    settle();
    auto grant = CoordinatorTestRig::grant(sessionID);
    grant.hostPubkey = "host-key";
    rig.signaling->connectReplies.script(grant);
    // Two optionals are nested here. The outer one is empty while the task is still waiting, the
    // inner one is empty when connect refused nothing, so a good start is a full outer and an
    // empty inner value.
    const auto refused = runTask(rig.coordinator->connect(CoordinatorTestRig::hostDeviceID, accessCode, remember));
    EXPECT_TRUE(refused.has_value() && !refused->has_value());
  }
  CoordinatorTestRig rig;
};

// --- connect ---

TEST(SessionCoordinatorConnect, ChecksDeviceIDThenAccessCodeThenSignalling) {
  // An empty expected value means the request goes out. Otherwise it holds the refusal that
  // connect returns without asking the service.
  struct Case {
    const char *deviceID;
    const char *code;
    bool authenticated;
    std::optional<ConnectRefusal> expected;
  };
  // Rows with two faults fix the order of the checks: "1234567890" with "bad" reports the device
  // ID, and "bad" without signalling reports the access code. The third row spells 123456789 in
  // Arabic-Indic digits and is accepted, while eight digits followed by the one-half sign are not
  // nine digits and are refused.
  const Case cases[] = {
      {"123 456 789", accessCode, true, std::nullopt},
      {"123-456-789", "r5td 9hc2 n6jb", true, std::nullopt},
      {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669", accessCode, true, std::nullopt},
      {"1234567890", "bad", true, TransportError::invalidDeviceID},
      {"12345678\u00bd", accessCode, true, TransportError::invalidDeviceID},
      {"123456789", "R5TD-9HC2-N6J", true, TransportError::invalidAccessCode},
      {"123456789", "bad", false, TransportError::invalidAccessCode},
      {"123456789", accessCode, false, ConnectFailure::notConnectedToServer()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deviceID);
    CoordinatorTestRig rig(SessionRole::Controller);
    if (c.authenticated) rig.signaling->authenticate();
    settle();
    // Both values are planted beforehand so that the checks at the end can tell a connect that
    // left them alone from one that cleared them.
    rig.probe().setNeedsAccessCode(true);
    rig.probe().setLastError("earlier");
    // No reply is scripted in this test, so a connect that passes its checks stays suspended and
    // runTask comes back empty. A refused one finishes at once and carries its reason.
    const auto result = runTask(rig.coordinator->connect(c.deviceID, c.code, false));
    if (c.expected) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, c.expected);
    } else {
      EXPECT_FALSE(result.has_value());  // the request waits for the service's answer
    }
    // The call is looked up with plain digits whatever spelling the case used, which proves that
    // spaces, hyphens and foreign digits are normalised before the request is sent.
    const bool sent = std::ranges::count(rig.signaling->calls, std::string("connectRequest 123456789")) == 1;
    EXPECT_EQ(sent, !c.expected.has_value());
    // A refused connect changes nothing; one that went ahead cleared both.
    EXPECT_EQ(rig.coordinator->needsAccessCode(), c.expected.has_value());
    EXPECT_EQ(rig.coordinator->lastError(), c.expected ? std::optional<std::string>("earlier") : std::nullopt);
  }
}

TEST(SessionCoordinatorConnect, GrantStopsAtConnectingWithTheHostKeyExpected) {
  OpenControllerSession session;
  auto &rig = session.rig;
  // The grant opens the access-code exchange: step 1 goes out.
  EXPECT_EQ(rig.eventNames(),
            (std::vector<std::string>{"signalingState", "authenticated", "sessionGranted", "phase", "pake"}));
  // The role in the event comes from the side that asked, so a connect that was granted reports
  // Controller together with the session named in the grant.
  const auto granted = rig.eventsOf<event::SessionGranted>();
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0].sessionID, sessionID);
  EXPECT_EQ(granted[0].role, SessionRole::Controller);
  EXPECT_EQ(rig.coordinator->phase(), SessionPhase::connecting());
  EXPECT_EQ(rig.coordinator->state(), SessionState::connecting());
  // The key from the grant is kept as the one the host has to prove later. Tearing the session
  // down clears it again, as the disconnect test checks.
  EXPECT_EQ(rig.coordinator->expectedPeerPublicKey(), std::optional<std::string>("host-key"));
  EXPECT_TRUE(rig.probe().pakeRequired());
  EXPECT_EQ(rig.coordinator->sessionID(), sessionID);
}

TEST(SessionCoordinatorConnect, AHeldSessionMakesAnotherConnectANoOp) {
  OpenControllerSession session;
  auto &rig = session.rig;
  // The result looks just like that of a granted connect, finished and without a refusal. Whether
  // a second request was sent can therefore be seen from the recorded calls alone, and the session
  // held must still be the first one.
  const auto result = runTask(rig.coordinator->connect("555666777", accessCode, false));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(std::ranges::count(rig.signaling->calls, std::string("connectRequest 555666777")), 0);
  EXPECT_EQ(rig.coordinator->sessionID(), sessionID);
}

// Each case gives one failure, the code it is filed under and the sentence shown to the user. The
// same code has to appear in the connectFailed event and in the closed phase.
TEST(SessionCoordinatorConnect, RefusedRequestPublishesTheFailureThenClosesThePhase) {
  struct Case {
    SignalingFailure failure;
    std::string code;
    std::string sentence;
  };
  // A rate limit with a retryAfter of 0 still names a wait, of 1 minute. "unavailable" has no
  // sentence of its own here, so the code and the service's message are joined. A time-out carries
  // no service code and is filed under "network".
  const Case cases[] = {
      {refusal("unknown_device"), "unknown_device", ConnectFailure::unknownDevice().errorDescription()},
      {refusal("rate_limited", 0), "rate_limited",
       "Too many incorrect access codes. Wait 1 minute before trying again."},
      {refusal("unavailable", 0, "try later"), "unavailable", "unavailable: try later"},
      {SignalingError::timedOut("connect_ok"), "network", SignalingError::timedOut("connect_ok").userText()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    CoordinatorTestRig rig(SessionRole::Controller);
    rig.signaling->authenticate();
    settle();
    rig.signaling->connectReplies.script(c.failure);
    runTask(rig.coordinator->connect(CoordinatorTestRig::hostDeviceID, accessCode, false));
    const auto failed = rig.eventsOf<event::ConnectFailed>();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].failure.code(), c.code);
    EXPECT_EQ(rig.coordinator->lastError(), c.sentence);
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed(c.code));
    const auto names = rig.eventNames();
    // Events from signing in come first, so just the tail is compared. A listener that reacts to
    // the closed phase has by then already received the failure that explains it.
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"connectFailed", "phase"}));
  }
}

TEST(SessionCoordinatorConnect, AGrantTheMachineRefusesFailsAsANetworkError) {
  CoordinatorTestRig rig(SessionRole::Controller);
  rig.signaling->authenticate();
  settle();
  // The service grants the request, but the machine will not take a session ID of this form. No
  // sessionGranted may be reported in that case, and the user sees the same kind of closing as
  // after a failed request.
  rig.signaling->connectReplies.script(CoordinatorTestRig::grant("not-a-session-id"));
  runTask(rig.coordinator->connect(CoordinatorTestRig::hostDeviceID, accessCode, false));
  EXPECT_TRUE(rig.eventsOf<event::SessionGranted>().empty());
  const auto failed = rig.eventsOf<event::ConnectFailed>();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].failure,
            ConnectFailure::other(
                "network", WireError::badPayload("connect_ok named a session this computer cannot use").description()));
  EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed("network"));
}

// --- lifecycle ---

TEST(SessionCoordinatorLifecycle, StartsOneTickerWhoseFirstTickIsHalfASecondLater) {
  CoordinatorTestRig rig(SessionRole::Controller);
  EXPECT_TRUE(rig.coordinator->canInjectInput());
  rig.coordinator->start();
  // The second start must change nothing. A second ticker would show as two sleeps started, and a
  // second start of signalling as two calls.
  rig.coordinator->start();
  EXPECT_EQ(std::ranges::count(rig.signaling->calls, std::string("start")), 1);
  EXPECT_EQ(rig.clock->sleepsStarted(), 1);
  // The clock moves to 0.49 s and then by another 0.01 s, to 0.5 s in total. The first step must
  // leave the ticker asleep; the second wakes it, and it then begins its next sleep. One pending
  // sleep at the end shows that the old one was replaced and not added to.
  rig.clock->advance(TolvaneCore::CoreSeconds(0.49));
  settle();
  EXPECT_EQ(rig.clock->sleepsStarted(), 1);
  rig.clock->advance(TolvaneCore::CoreSeconds(0.01));
  settle();
  EXPECT_EQ(rig.clock->sleepsStarted(), 2);
  EXPECT_EQ(rig.clock->pendingSleeps(), 1u);
}

TEST(SessionCoordinatorLifecycle, StopClosesSignallingAndThePeerWithoutABye) {
  OpenControllerSession session;
  auto &rig = session.rig;
  rig.coordinator->start();
  rig.probe().startPeer(true);
  ASSERT_NE(rig.connections.last(), nullptr);
  // The connection goes away when the session closes; its channel stays readable.
  const auto ctrl = rig.connections.last()->channels.at("ctrl");
  // Dropping the events of the set-up leaves those that stop() causes, so the single
  // signalingState below also proves that no phase change was reported.
  rig.events.clear();

  rig.coordinator->stop();
  settle();
  EXPECT_EQ(rig.coordinator->signalingState(), SignalingState::stopped(SessionCoordinator::stoppedSentence));
  EXPECT_EQ(rig.eventNames(), std::vector<std::string>{"signalingState"});
  EXPECT_TRUE(std::ranges::find(rig.signaling->calls, std::string("stop")) != rig.signaling->calls.end());
  // This is the difference from disconnect: stopping the coordinator tells the other side nothing,
  // although a session is still held.
  EXPECT_TRUE(rig.signaling->byes.empty());
  EXPECT_EQ(rig.coordinator->peer(), nullptr);
  EXPECT_TRUE(ctrl->closed);
  // Only the exchange's step time-out still waits: stop() leaves the session's state alone.
  EXPECT_EQ(rig.clock->pendingSleeps(), 1u);
  EXPECT_EQ(rig.coordinator->phase(), SessionPhase::connecting());
}

TEST(SessionCoordinatorLifecycle, DestroyedWhileRequestsWaitRunsNothingMore) {
  // The coordinator is destroyed on its own while the rig, with its clock, signalling and event
  // list, lives on. Work that outlived the coordinator would therefore still have somewhere to
  // leave a trace.
  auto rig = std::make_unique<CoordinatorTestRig>(SessionRole::Controller);
  rig->coordinator->start();
  rig->signaling->authenticate();
  settle();
  // The connect request waits for an answer that never comes; the ticker sleeps.
  testing::runTask(rig->coordinator->connect(CoordinatorTestRig::hostDeviceID, accessCode, false));
  ASSERT_EQ(rig->signaling->connectReplies.waitingCount(), 1u);
  // There is no settle between the disconnect and the destruction, so whatever the disconnect has
  // queued is caught in the middle. The event count is taken after the call because events it
  // reports directly are legitimate.
  rig->coordinator->disconnect("user_ended");
  const auto eventsBefore = rig->events.size();
  rig->coordinator.reset();
  // Gives left-over tasks their chance to run. Any that still reported through the destroyed
  // coordinator would raise the count.
  settle();
  EXPECT_EQ(rig->events.size(), eventsBefore);
}

// --- the action executor ---

TEST(SessionCoordinatorActions, DisconnectSendsTheByeAndTearsEverythingDown) {
  OpenControllerSession session;
  auto &rig = session.rig;
  auto probe = rig.probe();
  // The probe makes the peer directly, since the access-code exchange is not complete. The values
  // set below all differ from what teardown leaves behind, apart from the display size, which is
  // meant to survive.
  probe.startPeer(true);
  const auto ctrl = rig.connections.last()->channels.at("ctrl");
  probe.setHasRemoteVideo(true);
  probe.setDataChannelsOpen(true);
  probe.setIceState(TolvaneCore::ICELinkState::Connected);
  probe.setRemoteCursorShape(CursorShape::iBeam);
  probe.setRemoteDisplay(DisplayInfoPayload{1920, 1080, 2});

  rig.coordinator->disconnect("user_ended");
  settle();
  ASSERT_EQ(rig.signaling->byes.size(), 1u);
  // The two empty fields are the relay report. A controller does not fill them in, as the relay
  // test below shows.
  EXPECT_EQ(rig.signaling->byes[0], (testing::FakeCoordinatorSignaling::Bye{sessionID, "user_ended", {}, {}}));
  EXPECT_EQ(rig.coordinator->peer(), nullptr);
  EXPECT_TRUE(ctrl->closed);
  EXPECT_FALSE(rig.coordinator->hasRemoteVideo());
  EXPECT_FALSE(rig.coordinator->dataChannelsOpen());
  EXPECT_EQ(rig.coordinator->iceState(), TolvaneCore::ICELinkState::Closed);
  EXPECT_EQ(rig.coordinator->remoteCursorShape(), CursorShape::arrow);
  // The last known display size is kept, unlike the cursor shape, which goes back to the arrow.
  EXPECT_EQ(rig.coordinator->remoteDisplay(), (DisplayInfoPayload{1920, 1080, 2}));
  EXPECT_FALSE(rig.coordinator->input().isEnabled());
  EXPECT_EQ(rig.coordinator->expectedPeerPublicKey(), std::nullopt);
  EXPECT_FALSE(probe.pakeRequired());
  EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed("user_ended"));
  // The phase keeps the reason for the end while the simpler state returns to idle, so code that
  // needs to know why a session ended has to read the phase.
  EXPECT_EQ(rig.coordinator->state(), SessionState::idle());
}

TEST(SessionCoordinatorActions, RefusingThePeerSaysWhyAndEndsWithAPeerAuthBye) {
  OpenControllerSession session;
  auto &rig = session.rig;
  rig.events.clear();
  // The detailed reason passed in does not reach the user: lastError holds the coordinator's fixed
  // message. The bye gives the other side a code and not that text either.
  runTask(rig.probe().refusePeer("the description's signature did not verify"));
  EXPECT_EQ(rig.coordinator->lastError(), std::optional<std::string>(SessionCoordinator::peerAuthFailureMessage));
  EXPECT_EQ(rig.eventNames(), (std::vector<std::string>{"peerAuthFailed", "phase"}));
  ASSERT_EQ(rig.signaling->byes.size(), 1u);
  EXPECT_EQ(rig.signaling->byes[0].reason, "peer_auth_failed");
  EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed("peer_auth_failed"));
}

TEST(SessionCoordinatorActions, HostRelayReportNamesOnlyARelayedPath) {
  struct Case {
    SessionRole role;
    // Empty when no path statistics have been gathered, in which case a host has nothing to
    // report.
    std::optional<std::pair<std::string, std::int64_t>> path;  // local candidate type, bytes
    SessionCoordinator::RelayReport expected;
  };
  // The first row has a relayed path but the wrong role, so it reports nothing. For a host, the
  // local candidate type "relay" decides. With 0 bytes the report says that a relay was used but
  // leaves the amount out; with 10 bytes it gives 10.
  const Case cases[] = {
      {SessionRole::Controller, std::pair<std::string, std::int64_t>{"relay", 10}, {}},
      {SessionRole::Host, std::nullopt, {}},
      {SessionRole::Host, std::pair<std::string, std::int64_t>{"host", 10}, {}},
      {SessionRole::Host, std::pair<std::string, std::int64_t>{"relay", 0}, {true, std::nullopt}},
      {SessionRole::Host, std::pair<std::string, std::int64_t>{"relay", 10}, {true, 10}},
  };
  for (const auto &c : cases) {
    CoordinatorTestRig rig(c.role);
    auto probe = rig.probe();
    if (c.path) {
      ICEPathStatistics path;
      path.localCandidateType = c.path->first;
      path.remoteCandidateType = "srflx";
      // The total is split over both directions to prove that they are added up: 10 becomes 5 sent
      // and 5 received. Taking the second part by subtraction keeps the sum exact for odd totals
      // as well.
      path.bytesSent = c.path->second / 2;
      path.bytesReceived = c.path->second - c.path->second / 2;
      probe.lastICEPath() = path;
    }
    EXPECT_EQ(probe.hostRelayReport(), c.expected);
    // The report has to reach the wire unchanged, so the same expectation is checked again on the
    // bye that was sent.
    runTask(probe.performActions({action::SendBye{sessionID, "user_ended"}}));
    ASSERT_EQ(rig.signaling->byes.size(), 1u);
    EXPECT_EQ(rig.signaling->byes[0].relayUsed, c.expected.relayUsed);
    EXPECT_EQ(rig.signaling->byes[0].bytesRelayed, c.expected.bytesRelayed);
  }
}

// A controller's own bye "timeout" before the host's description came reports the side that kept it
// away, whether or not the bye could be sent: the other computer while the service answers when
// asked, this computer's link when it is down, the service when it does not answer within 3 s. A
// host reports nothing.
TEST(SessionCoordinatorActions, AControllersTimeoutByeReportsNoAnswerEvenUnsent) {
  // Tells the three reasons for silence apart. They are set up below by authenticating or not, and
  // by scripting an answer to the coordinator's probe or leaving it waiting.
  enum class Service { answers, linkDown, silent };
  struct Case {
    const char *name;
    SessionRole role;
    Service service;
    std::optional<ConnectFailure> failure;
  };
  const Case cases[] = {
      {"controller, the service answering", SessionRole::Controller, Service::answers, ConnectFailure::noAnswer()},
      {"controller, its link down", SessionRole::Controller, Service::linkDown,
       ConnectFailure::other(SilentSide::linkLostCode, ConnectFailureSentences::linkLostSentence)},
      {"controller, the service silent", SessionRole::Controller, Service::silent,
       ConnectFailure::other(SilentSide::serviceSilentCode, ConnectFailureSentences::serviceNoAnswerSentence)},
      {"host", SessionRole::Host, Service::answers, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorTestRig rig(c.role);
    if (c.service != Service::linkDown) rig.signaling->authenticate();
    if (c.service == Service::answers) rig.signaling->probeReplies.script(std::monostate{});
    // Makes the bye itself fail. The failure reported to the user must not depend on whether the
    // other side could be told.
    rig.signaling->failSends = true;
    // The task is kept and not run to its end here, because in the silent case it cannot finish
    // until the clock has been moved on.
    auto bye = rig.probe().performActions({action::SendBye{sessionID, "timeout"}});
    if (c.service == Service::silent) {
      settle();
      EXPECT_TRUE(rig.eventsOf<event::ConnectFailed>().empty()) << "the service still has time to answer";
      // Reaches the limit for the service's answer. Before this step the event list must be empty,
      // since blaming the service earlier would be premature.
      rig.clock->advance(std::chrono::seconds(3));
    }
    ASSERT_TRUE(runTask(std::move(bye)));
    const auto failed = rig.eventsOf<event::ConnectFailed>();
    if (c.failure) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].failure, *c.failure);
      EXPECT_EQ(rig.coordinator->lastError(), c.failure->errorDescription());
    } else {
      // A host ends with the same reason and under the same failing send, yet neither an event nor
      // a last error may appear.
      EXPECT_TRUE(failed.empty());
      EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
    }
  }
}

TEST(SessionCoordinatorActions, AccessCodePromptSetsTheFlagAndReportsBeforeTheCallback) {
  CoordinatorTestRig rig(SessionRole::Controller);
  std::vector<std::string> seen;
  // Packs three facts into one string: the reason handed over, whether the flag was already set,
  // and which event came last. A callback that opens a prompt can then rely on needsAccessCode
  // being true.
  rig.coordinator->setOnAccessCodeRequired([&](const std::string &reason) {
    seen.push_back(reason + (rig.coordinator->needsAccessCode() ? " needs" : " -") + " after " +
                   rig.eventNames().back());
  });
  runTask(rig.probe().performActions({action::PromptForAccessCode{"auth_failed"}}));
  EXPECT_EQ(seen, std::vector<std::string>{"auth_failed needs after accessCodeRequired"});
}

TEST(SessionCoordinatorActions, StartingAPeerBeforeTheExchangeCompletedIsRefused) {
  OpenControllerSession session;
  auto &rig = session.rig;
  // Goes through the action executor, which checks that the exchange is complete. Other tests call
  // the probe's startPeer, which makes a peer in the same unfinished state, so the two ways are
  // not interchangeable.
  runTask(rig.probe().performActions({action::StartPeerConnection{true}}));
  EXPECT_EQ(rig.coordinator->peer(), nullptr);
  EXPECT_TRUE(rig.connections.created.empty());
}

TEST(SessionCoordinatorActions, RestartWithoutAPeerStillReportsTheAskedRelayMode) {
  CoordinatorTestRig rig(SessionRole::Controller);
  // There is no peer to restart, so relayOnly in the event can come only from the action itself.
  runTask(rig.probe().performActions({action::RestartICE{true}}));
  const auto restarts = rig.eventsOf<event::ICERestartStarted>();
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_TRUE(restarts[0].relayOnly);
}

TEST(SessionCoordinatorActions, InputResetReleasesWhatTheHostHolds) {
  CoordinatorTestRig rig(SessionRole::Host);
  auto probe = rig.probe();
  // Leaves a key held down in the injector so that the reset has something to release. The call
  // bypasses the coordinator, which is why injectedEventCount below equals the releases alone and
  // does not include this press.
  ASSERT_TRUE(probe.injector().keyDown(KeyPayload{.keycode = 0, .mods = 0, .chars = std::nullopt}).size() > 0);
  runTask(probe.performActions({action::SendInputReset{}}));
  const auto applied = rig.eventsOf<event::InputApplied>();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].type, "input_reset");
  EXPECT_GT(applied[0].events, 0);
  EXPECT_EQ(rig.coordinator->injectedEventCount(), applied[0].events);
  EXPECT_TRUE(probe.injector().isIdle());
  // The sink forgets its session state once the releases are posted.
  EXPECT_EQ(rig.sink->postingStateResets(), std::vector<std::size_t>{rig.sink->events().size()});
  // Nothing held: nothing posted, nothing reported, and the sink's state is still forgotten.
  runTask(probe.performActions({action::SendInputReset{}}));
  EXPECT_EQ(rig.eventsOf<event::InputApplied>().size(), 1u);
  EXPECT_EQ(rig.sink->postingStateResets().size(), 2u);
}

// --- resume and renew ---

// A controller whose signalling dropped and came back naming its session: the machine resumes.
struct ResumingController : OpenControllerSession {
  // The base constructor has already opened the session, so the connection is lost with a session
  // in hand. A test has to script its resume reply before comeBack, because the request goes out
  // while that call settles.
  explicit ResumingController(bool remember) : OpenControllerSession(remember) {
    rig.signaling->loseConnection();
    settle();
    rig.events.clear();
  }
  void comeBack() {
    // Naming the session on return is what makes the machine resume it.
    rig.signaling->authenticate("111222333", sessionID);
    settle();
  }
  long resumes() const { return std::ranges::count(rig.signaling->calls, "resume " + sessionID); }
};

TEST(SessionCoordinatorResume, AnAcceptedResumeIsReportedBeforeTheMachineHearsIt) {
  ResumingController controller(false);
  auto &rig = controller.rig;
  ResumeOKPayload reply;
  reply.sessionId = sessionID;
  reply.sessionToken = "token-2";
  reply.peerAttached = true;
  rig.signaling->resumeReplies.script(reply);
  std::optional<bool> machineResumedAtEvent;
  // This handler takes the place of the rig's own recorder, so it has to store the events itself;
  // otherwise eventsOf would find nothing afterwards.
  rig.coordinator->setOnEvent([&](const CoordinatorEvent &e) {
    rig.events.push_back(e);
    if (std::holds_alternative<event::Resumed>(e))
      machineResumedAtEvent = rig.probe().machine().sessionToken() == std::optional<std::string>("token-2");
  });
  controller.comeBack();
  ASSERT_EQ(controller.resumes(), 1);
  const auto resumed = rig.eventsOf<event::Resumed>();
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_TRUE(resumed[0].peerAttached);
  // At the event the machine still lacks the new token, and it has it afterwards. Using an
  // optional keeps "the event never came" apart from "it came and the token was old".
  EXPECT_EQ(machineResumedAtEvent, std::optional<bool>(false));
  EXPECT_EQ(rig.probe().machine().sessionToken(), std::optional<std::string>("token-2"));
}

TEST(SessionCoordinatorResume, ALostSessionReconnectsSilentlyOnlyWithARememberedCode) {
  for (const bool remember : {true, false}) {
    SCOPED_TRACE(remember);
    ResumingController controller(remember);
    auto &rig = controller.rig;
    rig.signaling->resumeReplies.script(refusal("no_session"));
    // A copy of the calls taken inside the event handler. Counting after everything has settled
    // could not show whether the event came before or after the second request.
    std::vector<std::string> callsAtSilentReconnect;
    rig.coordinator->setOnEvent([&](const CoordinatorEvent &e) {
      rig.events.push_back(e);
      if (std::holds_alternative<event::SilentReconnect>(e)) callsAtSilentReconnect = rig.signaling->calls;
    });
    // Answers the second connect request, if there is one, with a new session. Without a
    // remembered code this reply stays unused.
    rig.signaling->connectReplies.script(CoordinatorTestRig::grant(std::string(32, 'b')));
    controller.comeBack();
    const auto silent = rig.eventsOf<event::SilentReconnect>();
    const auto requests = std::ranges::count(rig.signaling->calls, std::string("connectRequest 123456789"));
    if (remember) {
      ASSERT_EQ(silent.size(), 1u);
      EXPECT_EQ(silent[0].reason, "no_session");
      // Reported before the machine's actions: the second connect request had not gone out yet.
      EXPECT_EQ(std::ranges::count(callsAtSilentReconnect, std::string("connectRequest 123456789")), 1);
      EXPECT_EQ(requests, 2);
    } else {
      EXPECT_TRUE(silent.empty());
      EXPECT_EQ(requests, 1);
      // With no code to use again, the user has to be asked, and the single request counted above
      // is the one that opened the session.
      EXPECT_TRUE(rig.coordinator->needsAccessCode());
    }
  }
}

TEST(SessionCoordinatorResume, ARateLimitedResumeWaitsForItsRetryAfter) {
  ResumingController controller(false);
  auto &rig = controller.rig;
  // The waiting resume is sent from a tick, so without the ticker running the second request would
  // never come.
  rig.coordinator->start();
  rig.signaling->resumeReplies.script(refusal("rate_limited", 5));
  controller.comeBack();
  ASSERT_EQ(controller.resumes(), 1);
  // The ticker keeps ticking every 0.5 s; none of those ticks sends the resume again early.
  for (int tick = 0; tick < 9; ++tick) {
    rig.clock->advance(TolvaneCore::CoreSeconds(0.5));
    settle();
  }
  EXPECT_EQ(controller.resumes(), 1);
  // The tenth tick reaches 5 s and sends the second resume. Its reply is scripted first so that
  // the request does not stay waiting; another rate limit keeps the session as it was.
  rig.signaling->resumeReplies.script(refusal("rate_limited", 5));
  rig.clock->advance(TolvaneCore::CoreSeconds(0.5));
  settle();
  EXPECT_EQ(controller.resumes(), 2);
}

TEST(SessionCoordinatorResume, AFailedRequestWithoutAServiceCodeCountsAsNetwork) {
  // The code is remembered on purpose. The lack of a silent reconnect is then due to the kind of
  // failure: a time-out does not say that the session is gone, while "no_session" does.
  ResumingController controller(true);
  auto &rig = controller.rig;
  rig.signaling->resumeReplies.script(SignalingError::timedOut("resume_ok"));
  controller.comeBack();
  EXPECT_EQ(controller.resumes(), 1);
  EXPECT_TRUE(rig.eventsOf<event::SilentReconnect>().empty());
  // The machine keeps the session and resumes again at the next tick.
  EXPECT_EQ(rig.coordinator->sessionID(), sessionID);
}

TEST(SessionCoordinatorRenew, RenewedServersApplyOnlyToTheCurrentSession) {
  for (const bool current : {true, false}) {
    OpenControllerSession session;
    auto &rig = session.rig;
    RenewOKPayload reply;
    // The request names the current session in both runs and just the reply differs. A reply for
    // another session must not replace the servers in use.
    reply.sessionId = current ? sessionID : std::string(32, 'c');
    reply.sessionToken = "token-3";
    reply.iceServers = std::vector<ICEServerSpec>{ICEServerSpec{{"turn:relay.example"}, "user", "secret", {}}};
    rig.signaling->renewReplies.script(reply);
    runTask(rig.probe().performActions({action::SendRenew{sessionID, "token-1"}}));
    const auto servers = rig.eventsOf<event::ICEServers>();
    if (current) {
      ASSERT_EQ(servers.size(), 1u);
      // One server with a "turn:" address gives a count of 1 and sets the turn flag. The list also
      // has to reach signalling, which stores it under the session.
      EXPECT_EQ(servers[0].count, 1);
      EXPECT_TRUE(servers[0].turn);
      EXPECT_EQ(rig.signaling->iceServers(sessionID).size(), 1u);
    } else {
      EXPECT_TRUE(servers.empty());
    }
  }
}

// --- signalling callbacks and pushes ---

TEST(SessionCoordinatorPushes, AuthenticationIsReportedBeforeTheMachineHearsIt) {
  CoordinatorTestRig rig(SessionRole::Controller);
  std::optional<bool> machineUpAtEvent;
  rig.coordinator->setOnEvent([&](const CoordinatorEvent &e) {
    if (std::holds_alternative<event::Authenticated>(e)) machineUpAtEvent = rig.probe().machine().signalingUp();
  });
  rig.signaling->authenticate();
  // Checked before settling: the event is reported while authenticate is still running, and the
  // machine learns of it later. A listener must not expect the machine to count signalling as up
  // at that moment.
  EXPECT_EQ(machineUpAtEvent, std::optional<bool>(false));
  settle();
  EXPECT_TRUE(rig.probe().machine().signalingUp());
}

TEST(SessionCoordinatorPushes, LosingTheServiceMakesTheWatchedPeerUnknown) {
  for (const bool watching : {true, false}) {
    CoordinatorTestRig rig(SessionRole::Controller);
    rig.signaling->authenticate();
    // The eight-digit ID is not a valid one, so nothing is watched in the second run and the push
    // that follows concerns a device nobody asked about.
    rig.coordinator->watchPeer(watching ? "123 456 789" : "12345678");
    settle();
    rig.signaling->push("presence", {{"deviceId", "123456789"}, {"online", true}, {"since", 0}});
    settle();
    EXPECT_EQ(rig.coordinator->peerPresence(), watching ? PresenceState::online : PresenceState::unknown);
    EXPECT_EQ(rig.eventsOf<event::Presence>().size(), watching ? 1u : 0u);
    // The push carries a since of 0, which is treated as no known time.
    EXPECT_EQ(rig.coordinator->presence().since(), std::nullopt);
    rig.signaling->loseConnection();
    settle();
    // After the loss, the last known "online" can no longer be vouched for, so it falls back to
    // unknown and is not turned into offline.
    EXPECT_EQ(rig.coordinator->peerPresence(), PresenceState::unknown);
    EXPECT_FALSE(rig.coordinator->presence().serverReachable());
    const auto disconnects = rig.eventsOf<event::SignalingDisconnected>();
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].reason, "closed");
    EXPECT_EQ(std::ranges::count(rig.signaling->calls, std::string("watch 123456789")), watching ? 1 : 0);
  }
}

TEST(SessionCoordinatorPushes, SessionStartBeginsAHostSessionOnly) {
  struct Case {
    SessionRole role;
    std::string sessionID;
    bool granted;
  };
  // The second row fails on the session ID and the third on the role. A controller gets its
  // session from the reply to its own request, so a pushed start leaves it without one.
  const Case cases[] = {
      {SessionRole::Host, sessionID, true},
      {SessionRole::Host, "not-a-session-id", false},
      {SessionRole::Controller, sessionID, false},
  };
  for (const auto &c : cases) {
    CoordinatorTestRig rig(c.role);
    rig.signaling->authenticate();
    settle();
    auto grant = CoordinatorTestRig::grant(c.sessionID);
    const std::string controllerKey = rig.identity->publicKeyBase64();  // any well-formed device key
    grant.controllerPubkey = controllerKey;
    rig.signaling->push("session_start", grant.toJson());
    settle();
    EXPECT_EQ(rig.eventsOf<event::SessionGranted>().size(), c.granted ? 1u : 0u);
    EXPECT_EQ(rig.probe().pakeRequired(), c.granted);
    // The controller's key from the push is kept for the access-code exchange, and a start that
    // was turned down must leave none behind.
    EXPECT_EQ(rig.probe().pakeControllerPubkey(), c.granted ? std::optional<std::string>(controllerKey) : std::nullopt);
    EXPECT_EQ(rig.coordinator->sessionID(), c.granted ? std::optional<std::string>(c.sessionID) : std::nullopt);
  }
}

TEST(SessionCoordinatorPushes, ADeclinedByeReportsBeforeTheSessionCloses) {
  for (const auto role : {SessionRole::Controller, SessionRole::Host}) {
    CoordinatorTestRig rig(role);
    rig.signaling->authenticate();
    settle();
    // The session is begun through the probe because this works for both roles, whereas a pushed
    // session_start is taken by a host alone.
    runTask(rig.probe().beginSession(CoordinatorTestRig::grant(sessionID), role));
    rig.events.clear();
    // A bye for a different session has to be ignored completely, without even a bye event, or a
    // late message could end the wrong session.
    rig.signaling->push("bye", {{"sessionId", std::string(32, 'f')}, {"reason", "declined"}});
    settle();
    EXPECT_TRUE(rig.events.empty());
    rig.signaling->push("bye", {{"sessionId", sessionID}, {"reason", "declined"}});
    settle();
    // Both sides see the running exchange fail before the phase closes. The controller also gets a
    // connectFailed, since it was the one trying to connect; for the host a declined session is no
    // error.
    const std::vector<std::string> expected =
        role == SessionRole::Controller ? std::vector<std::string>{"bye", "pakeFailed", "connectFailed", "phase"}
                                        : std::vector<std::string>{"bye", "pakeFailed", "phase"};
    EXPECT_EQ(rig.eventNames(), expected);
    EXPECT_EQ(rig.coordinator->lastError(),
              role == SessionRole::Controller
                  ? std::optional<std::string>(ConnectFailure::declined().errorDescription())
                  : std::nullopt);
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed("declined"));
    // The other side has already ended the session, so no bye is sent in return.
    EXPECT_TRUE(rig.signaling->byes.empty());
  }
}

// An error push sets the last error and is reported as serviceError (every one, also a repeat);
// the machine is not told.
TEST(SessionCoordinatorPushes, AnErrorPushSetsTheLastErrorAndIsReported) {
  struct Case {
    std::string payload;
    std::string code;
    std::string lastError;
  };
  // The second payload is valid JSON without the expected fields. Unlike other pushes that cannot
  // be decoded, it is not dropped but reported under the code "internal".
  const Case cases[] = {
      {R"({"code":"busy","message":"in a session"})", "busy", "busy: in a session"},
      {R"({"nothing":1})", "internal", "internal: undecodable error frame"},
  };
  for (const auto &c : cases) {
    CoordinatorTestRig rig(SessionRole::Controller);
    rig.signaling->pushRaw("error", c.payload);
    settle();
    EXPECT_EQ(rig.coordinator->lastError(), c.lastError);
    const auto reported = rig.eventsOf<event::ServiceError>();
    // One event in total means that no phase change came with it, in line with the phase staying
    // idle below.
    ASSERT_EQ(rig.events.size(), 1u);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].code, c.code);
    EXPECT_EQ(reported[0].description, c.lastError);
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::idle());
  }
}

TEST(SessionCoordinatorPushes, UndecodablePushesAreDroppedSilently) {
  // A host is used because a controller would ignore session_start anyway, and the test would then
  // say nothing about decoding.
  CoordinatorTestRig rig(SessionRole::Host);
  // The payload is valid JSON but has a number where the session ID belongs. "error" is left out
  // of the list since an undecodable one is reported, as the test above shows.
  for (const char *type : {"presence", "session_start", "ice_servers", "pake", "sdp", "ice", "bye"})
    rig.signaling->pushRaw(type, R"({"sessionId":1})");
  rig.signaling->pushRaw("peer_state", "not json");
  rig.signaling->pushRaw("something_new", "{}");
  settle();
  EXPECT_TRUE(rig.events.empty());
  EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
}

// --- presence, phase, clipboard, cursor ---

TEST(SessionCoordinatorPresence, WatchesNineDigitsAndForgetsOnlyWhatItWatched) {
  CoordinatorTestRig rig(SessionRole::Controller);
  // Eight digits are not watched, so the stop that follows has nothing to end and must not send an
  // unwatch.
  rig.coordinator->watchPeer("12345678");
  rig.coordinator->stopWatchingPeer();
  settle();
  EXPECT_TRUE(rig.signaling->calls.empty());
  rig.coordinator->presence().watch("123-456-789");
  settle();
  EXPECT_EQ(rig.coordinator->watchedPeer(), std::optional<std::string>("123456789"));
  rig.coordinator->presence().stopWatching();
  settle();
  // The list is compared as a whole: one watch and one unwatch, both with the hyphens removed, and
  // nothing from the first attempt.
  EXPECT_EQ(rig.signaling->calls, (std::vector<std::string>{"watch 123456789", "unwatch 123456789"}));
  EXPECT_EQ(rig.coordinator->watchedPeer(), std::nullopt);
}

TEST(SessionCoordinatorPhase, LeavingConnectingStopsAwaitingAcceptance) {
  OpenControllerSession session;
  auto &rig = session.rig;
  auto probe = rig.probe();
  probe.setAwaitingPeerAcceptance(true);
  const auto phasesBefore = rig.eventsOf<event::Phase>().size();
  // Syncing an unchanged phase must neither report it again nor clear the flag. It is the change
  // away from connecting that clears it, which the disconnect below brings about.
  probe.syncPhase();
  EXPECT_TRUE(rig.coordinator->awaitingPeerAcceptance());
  EXPECT_EQ(rig.eventsOf<event::Phase>().size(), phasesBefore);
  rig.coordinator->disconnect("user_ended");
  settle();
  EXPECT_FALSE(rig.coordinator->awaitingPeerAcceptance());
}

TEST(SessionCoordinatorAccessors, ExpectedPeerKeyAndRelayPreference) {
  CoordinatorTestRig rig(SessionRole::Controller, CoordinatorTestRig::testConfig(300, true));
  rig.coordinator->expectPeerPublicKey("key");
  EXPECT_EQ(rig.coordinator->expectedPeerPublicKey(), std::optional<std::string>("key"));
  // An empty key means that no key is expected. It is stored as an absent value and not as an
  // empty string that a real key would be compared with.
  rig.coordinator->expectPeerPublicKey("");
  EXPECT_EQ(rig.coordinator->expectedPeerPublicKey(), std::nullopt);
  EXPECT_TRUE(rig.coordinator->isRelayOnly());
  rig.coordinator->setConsentRequired(true);
  EXPECT_TRUE(rig.probe().machine().consentRequired());
}

TEST(SessionCoordinatorCapture, OnlyAChangedCaptureStateIsReported) {
  CoordinatorTestRig rig(SessionRole::Host);
  auto probe = rig.probe();
  // The capture state begins as idle, so this first call is no change. The first running state
  // counts, its repeat does not, and the last one counts because 30 became 60, which makes two
  // events.
  probe.setCaptureState(CaptureState::idle());
  probe.setCaptureState(CaptureState::running(1920, 1080, 30));
  probe.setCaptureState(CaptureState::running(1920, 1080, 30));
  probe.setCaptureState(CaptureState::running(1920, 1080, 60));
  EXPECT_EQ(rig.eventsOf<event::CaptureStateChanged>().size(), 2u);
}

// Opens the peer's "ctrl" channel as the connection would.
void openCtrl(platform::FakePeerConnection &connection) {
  // The state is set before the observer is told, so code that looks at the channel during the
  // callback finds it open. A peer must have been started first, because at() throws when there is
  // no such channel.
  connection.channels.at("ctrl")->currentState = platform::DataChannelState::open;
  connection.observer().onDataChannelStateChanged("ctrl", platform::DataChannelState::open);
  settle();
}

// How many "clipboard_text" messages the channel took.
size_t clipboardTextsSent(const platform::FakeDataChannel &channel) {
  // Other messages share this channel, so each text is decoded and filtered by type. A text that
  // does not decode is not counted.
  return std::ranges::count_if(channel.sent, [](const std::string &text) {
    const auto envelope = Envelope::decode(text);
    return envelope.ok() && envelope->type == CtrlType::clipboardText;
  });
}

TEST(SessionCoordinatorClipboard, AFailedSendLetsTheSameTextGoLater) {
  // The send fails while "ctrl" is not open, and when the open channel refuses the message (its
  // buffer is full): either way the same text goes at the next change.
  for (const bool channelOpen : {false, true}) {
    SCOPED_TRACE(channelOpen ? "refused by the open channel" : "channel not open");
    CoordinatorTestRig rig(SessionRole::Controller);
    rig.probe().startPeer(true);
    auto *monitor = rig.coordinator->clipboard();
    ASSERT_NE(monitor, nullptr);
    auto &connection = *rig.connections.last();
    if (channelOpen) {
      openCtrl(connection);
      // Set after the channel has opened, so the clipboard text meets a channel that is open but
      // takes nothing more.
      connection.channels.at("ctrl")->refuseSends = true;
    }
    rig.pasteboard.copy("hello");
    monitor->poll();
    // A send that failed is not reported as a clipboard event, since the event stands for text
    // that really went out.
    EXPECT_TRUE(rig.eventsOf<event::Clipboard>().empty());
    EXPECT_EQ(clipboardTextsSent(*connection.channels.at("ctrl")), 0u);
    if (channelOpen) {
      connection.channels.at("ctrl")->refuseSends = false;
    } else {
      openCtrl(connection);
    }
    // Copying the same text again makes a new change for the monitor to see. Had the failed text
    // been remembered as sent, it would be taken for a repeat here and be held back.
    rig.pasteboard.copy("hello");
    monitor->poll();
    const auto sent = rig.eventsOf<event::Clipboard>();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].incoming);
    EXPECT_EQ(sent[0].bytes, 5);
    EXPECT_EQ(clipboardTextsSent(*connection.channels.at("ctrl")), 1u);
  }
}

TEST(SessionCoordinatorClipboard, NothingIsSentWhileSyncIsOff) {
  CoordinatorTestRig rig(SessionRole::Controller);
  rig.probe().startPeer(true);
  openCtrl(*rig.connections.last());
  rig.coordinator->setClipboardSyncEnabled(false);
  rig.pasteboard.copy("private");
  // This poll uses up the change while sync is off. The poll after switching sync on again
  // therefore finds nothing new, and text copied in the meantime does not slip out late.
  rig.coordinator->clipboard()->poll();
  rig.coordinator->setClipboardSyncEnabled(true);
  rig.coordinator->clipboard()->poll();
  EXPECT_TRUE(rig.eventsOf<event::Clipboard>().empty());
}

TEST(SessionCoordinatorCursor, TheHostSendsShapesAndForgetsThoseItCouldNotSend) {
  for (const auto role : {SessionRole::Host, SessionRole::Controller}) {
    CoordinatorTestRig rig(role);
    auto &observer = rig.coordinator->cursorObserver();
    // The image has no size and no pixels, which leaves the name to decide the shape: "text"
    // becomes the I-beam.
    rig.cursor->shown =
        platform::CursorImage{.width = 0, .height = 0, .hotX = 0, .hotY = 0, .name = "text", .pixels = {}};
    observer.poll(true, SystemCursorObserver::Clock::now());  // no peer yet
    // The host could not send the shape and so forgets it, which makes the next poll treat it as
    // new. The controller sends no shapes and simply keeps what it saw.
    EXPECT_EQ(observer.current(), role == SessionRole::Host ? std::nullopt : std::optional(CursorShape::iBeam));
    rig.probe().startPeer(true);
    openCtrl(*rig.connections.last());
    // The cursor has not changed since the first poll. The host still sends its shape now, which
    // it would not do if the unsent one had been remembered.
    observer.poll(true, SystemCursorObserver::Clock::now());
    const auto shapes = rig.eventsOf<event::CursorShapeChanged>();
    if (role == SessionRole::Host) {
      ASSERT_EQ(shapes.size(), 1u);
      EXPECT_EQ(shapes[0].shape, CursorShape::iBeam);
      EXPECT_TRUE(shapes[0].outgoing);
    } else {
      EXPECT_TRUE(shapes.empty());
    }
  }
}

// --- threads ---

// The coordinator and its stages run on the main thread only: an entry called on another thread
// stops the process there, naming the entry, instead of racing the event loop.
TEST(SessionCoordinatorThreads, AnEntryCalledOnAnotherThreadStopsTheProcess) {
  if (!MainThreadCheck::enabled) GTEST_SKIP() << "this build does not check the main thread";
  // This style runs the test binary afresh for the death check instead of going on in a forked
  // copy, which suits a statement that starts a thread of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char *entry;
    std::function<void(CoordinatorTestRig &)> call;
  } cases[] = {
      {"SessionCoordinator::setQuality", [](CoordinatorTestRig &rig) { rig.coordinator->setQuality({}); }},
      {"SessionCoordinator::stop", [](CoordinatorTestRig &rig) { rig.coordinator->stop(); }},
      {"NegotiationBridge::forgetOfferUnderWay",
       [](CoordinatorTestRig &rig) { rig.probe().negotiation().forgetOfferUnderWay(); }},
      {"HostCaptureLifecycle::stopCapture", [](CoordinatorTestRig &rig) { rig.probe().capture().stopCapture(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    // The rig is built inside the statement and so lives in the child process that is to die. If
    // an entry returned normally, the thread would be joined, the child would go on living and the
    // expectation would fail.
    EXPECT_DEATH(
        {
          CoordinatorTestRig rig(SessionRole::Host);
          std::thread([&] { c.call(rig); }).join();
        },
        ::testing::AllOf(::testing::HasSubstr(c.entry), ::testing::HasSubstr("runs off the main thread")));
  }
}

}  // namespace
}  // namespace farhand
