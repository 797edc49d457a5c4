// The coordinator's negotiation and media stages through its seams: a scripted service, a manual
// clock and fake peer connections under real PeerSessions, with real access-code exchanges and
// real device signatures, so every description is signed and verified as between two peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "CoordinatorTestRig.h"
#include "ExchangedSession.h"
#include "FarHandCore/Capture/SyntheticFrameSource.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Transport/SDPOfferTie.h"
#include "StageSessionParts.h"
#include "TolvaneCore/SdpAuth.h"
#include "WrapperTestKey.h"

namespace farhand {
namespace {

using testing::CoordinatorTestRig;
using testing::runTask;
using testing::settle;
using TolvaneCore::ICELinkState;
using TolvaneCore::PakeExchange;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;
namespace action = TolvaneCore::session_action;
namespace event = coordinator_event;

using namespace testing::exchanged;

// --- negotiation ---

TEST(NegotiationBridge, ControllerSendsExactlyOneSignedOfferWithoutRestart) {
  // The access-code exchange is already complete in this fixture, which is what allows startPeer()
  // to lead straight to a signed offer.
  ExchangedSession session(SessionRole::Controller);
  session.startPeer();
  ASSERT_NE(session.rig.coordinator->peer(), nullptr);
  ASSERT_EQ(session.rig.signaling->sdps.size(), 1u);
  // A reference into the list of sent descriptions. It is read before the answer is pushed, as
  // another sent description could move the list's storage.
  const auto &offer = session.rig.signaling->sdps[0];
  EXPECT_EQ(offer.sessionId, sessionID);
  EXPECT_EQ(offer.sdpType, "offer");
  // What the connection made, with the offer's tie (the answer comes back with it).
  EXPECT_EQ(SDPOfferTie::without(offer.sdp), description("0F:FE"));
  EXPECT_TRUE(SDPOfferTie::read(offer.sdp));
  // A first offer leaves the flag out altogether; it does not send false.
  EXPECT_FALSE(offer.restart.has_value());
  // The fingerprint is the one inside the description that the fake connection offers, with the
  // hash name in front.
  EXPECT_EQ(offer.fp, "sha-256 0F:FE");
  session.expectVerifies(offer);
  // No capture on a controller.
  EXPECT_EQ(session.rig.coordinator->captureState(), CaptureState::idle());

  // The host's answer is verified and installed.
  session.push(session.peerSDP("answer", description("A5:5A")));
  const auto applied = session.rig.eventsOf<event::RemoteDescription>();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].type, "answer");
  EXPECT_FALSE(applied[0].restart);
  ASSERT_FALSE(session.connection().remoteDescriptions.empty());
  EXPECT_EQ(session.connection().remoteDescriptions.back().sdp, description("A5:5A"));
}

// Offers are not queued. One that is asked for while another is under way is given up, and whoever
// wants it has to ask again later.
TEST(NegotiationBridge, AnOfferWhileOneIsBeingMadeIsDropped) {
  ExchangedSession session(SessionRole::Controller);
  auto probe = session.rig.probe();
  // The first offer is still being created when the restart arrives: both start before the
  // connection answers.
  probe.startPeer(true);
  probe.machine().pakeSucceeded(session.rig.clock->now());
  // Both calls run up to their first wait before settle() lets the connection answer, so they
  // overlap. If the second were not dropped there would be two createOffer calls and two
  // descriptions on the wire.
  auto first = probe.negotiation().renegotiate(false);
  auto second = probe.negotiation().renegotiate(true);
  settle();
  EXPECT_EQ(session.connectionCalls("createOffer"), std::vector<std::string>{"createOffer"});
  EXPECT_EQ(session.rig.signaling->sdps.size(), 1u);
  // The flag has to fall once the offer is out, or the restart below would be dropped as well.
  EXPECT_FALSE(probe.negotiating());
  // Once it went out, a restart goes ahead and says so.
  runTask(probe.negotiation().renegotiate(true));
  ASSERT_EQ(session.rig.signaling->sdps.size(), 2u);
  EXPECT_EQ(session.rig.signaling->sdps[1].restart, std::optional<bool>(true));
}

TEST(NegotiationBridge, HostAnswersAndEchoesRestart) {
  struct Case {
    std::optional<bool> offerRestart;
    std::optional<bool> answerRestart;
  };
  // An absent flag stays absent in the answer and does not become false, while true comes back as
  // true. The event reported for the installed offer has a plain bool and reads absent as false.
  const Case cases[] = {{std::nullopt, std::nullopt}, {true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.offerRestart.has_value());
    ExchangedSession session(SessionRole::Host);
    session.startPeer();
    ASSERT_NE(session.rig.coordinator->peer(), nullptr);
    session.push(session.peerSDP("offer", description("0F:FE"), c.offerRestart));
    // The host sends nothing of its own accord: the one description here is the answer to the
    // offer just pushed.
    ASSERT_EQ(session.rig.signaling->sdps.size(), 1u);
    const auto &answer = session.rig.signaling->sdps[0];
    EXPECT_EQ(answer.sdpType, "answer");
    EXPECT_EQ(answer.restart, c.answerRestart);
    session.expectVerifies(answer);
    const auto applied = session.rig.eventsOf<event::RemoteDescription>();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].restart, c.offerRestart.value_or(false));
  }
}

TEST(NegotiationBridge, DescriptionsThatCannotBeTrustedAreDroppedOrEndTheSession) {
  struct Case {
    const char *name;
    // A function and not a value, because the description has to be signed with the keys and the
    // exchange of the session that the loop creates for the row.
    std::function<SDPPayload(ExchangedSession &)> make;
    bool exchangeComplete;
    std::optional<std::string> refusal;  // the peerAuthFailed reason, when the session ends
  };
  // There are two outcomes. A description for another session, or one that comes before the
  // exchange, is dropped and the session goes on. One that arrives in the right session after the
  // exchange and fails the check ends it. The rows without a refusal reason are the first kind.
  const Case cases[] = {
      {"another session",
       [](ExchangedSession &s) { return s.peerSDP("offer", description("0F:FE"), {}, otherSessionID); }, true,
       std::nullopt},
      {"before the exchange", [](ExchangedSession &s) { return s.peerSDP("offer", description("0F:FE")); }, false,
       std::nullopt},
      {"no mac",
       [](ExchangedSession &s) {
         auto sdp = s.peerSDP("offer", description("0F:FE"));
         // Signed properly first and then stripped, so the missing MAC is the one thing wrong with
         // it.
         sdp.mac.reset();
         return sdp;
       },
       true, std::string(NegotiationBridge::unsignedSDPReason)},
      {"empty sig",
       [](ExchangedSession &s) {
         auto sdp = s.peerSDP("offer", description("0F:FE"));
         // An empty signature counts as a missing one: the reason is the same as for the row
         // without a MAC.
         sdp.sig = "";
         return sdp;
       },
       true, std::string(NegotiationBridge::unsignedSDPReason)},
      {"changed on the way",
       [](ExchangedSession &s) {
         auto sdp = s.peerSDP("offer", description("0F:FE"));
         // The signature was made over the description with 0F:FE, and the text now says EE:EE, so
         // every field is present but the check over the text fails. The word "any" in this row
         // means that the exact reason is not compared.
         sdp.sdp = description("EE:EE");
         return sdp;
       },
       true, std::string("any")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ExchangedSession session(SessionRole::Host);
    session.startPeer();
    auto probe = session.rig.probe();
    // The exchange is complete by default, so the flag is taken back through the reference that
    // the probe returns. It happens after startPeer(), so the peer session exists and the early
    // description is turned away for the missing exchange alone.
    if (!c.exchangeComplete) probe.pakeComplete() = false;
    session.push(c.make(session));
    // A description that was turned away is not kept for later either.
    EXPECT_FALSE(probe.heldRemoteSDP().has_value());
    EXPECT_TRUE(session.rig.signaling->sdps.empty());
    // A refusal ends the session and frees its connection: what it was asked is read from the
    // factory's record, which outlives it.
    const auto &record = session.rig.connections.record();
    EXPECT_EQ(record.remoteDescriptionsSet, 0);
    const auto refused = session.rig.eventsOf<event::PeerAuthFailed>();
    // A dropped description leaves no trace: no event, no bye, and the one connection still alive.
    if (!c.refusal) {
      EXPECT_TRUE(refused.empty());
      EXPECT_TRUE(session.rig.signaling->byes.empty());
      EXPECT_EQ(record.live, 1);
      continue;
    }
    EXPECT_EQ(record.live, 0);
    // The connection is closed exactly once, although both the refusal and the end of the session
    // could lead to it.
    EXPECT_EQ(std::count(record.calls.begin(), record.calls.end(), "close"), 1);
    ASSERT_EQ(refused.size(), 1u);
    if (*c.refusal != "any") {
      EXPECT_EQ(refused[0].reason, *c.refusal);
    }
    // The event carries the precise reason. The bye carries the fixed "peer_auth_failed", and the
    // last error is one general message whatever part of the check failed.
    ASSERT_EQ(session.rig.signaling->byes.size(), 1u);
    EXPECT_EQ(session.rig.signaling->byes[0].reason, "peer_auth_failed");
    EXPECT_EQ(session.rig.coordinator->lastError(), std::string(SessionCoordinator::peerAuthFailureMessage));
  }
}

TEST(NegotiationBridge, AnOfferAndCandidatesBeforeThePeerStartsAreHeld) {
  // startPeer() is left out on purpose, so there is no peer session yet that could take what
  // arrives.
  ExchangedSession session(SessionRole::Host);
  session.push(session.peerSDP("offer", description("0F:FE")));
  // The held list stops at PeerSession::candidateBufferLimit, so candidates that arrive before the
  // peer session starts cannot make it grow without end.
  for (int i = 0; i < 66; ++i)
    session.pushCandidate(i);
  auto probe = session.rig.probe();
  ASSERT_TRUE(probe.heldRemoteSDP().has_value());
  EXPECT_EQ(probe.heldCandidates().size(), PeerSession::candidateBufferLimit);
  // Holding an offer does not answer it; no description goes out until a peer session exists.
  EXPECT_TRUE(session.rig.signaling->sdps.empty());
}

TEST(NegotiationBridge, CandidatesGoOutAndComeIn) {
  ExchangedSession session(SessionRole::Controller);
  session.startPeer();
  session.push(session.peerSDP("answer", description("A5:5A")));
  // The local direction: a candidate that the connection gathers goes out through the signalling
  // under the current session's ID.
  session.connection().observer().onIceCandidate({ExchangedSession::candidate(1), "0", 0});
  settle();
  ASSERT_EQ(session.rig.signaling->candidates.size(), 1u);
  EXPECT_EQ(session.rig.signaling->candidates[0].candidate, ExchangedSession::candidate(1));
  EXPECT_EQ(session.rig.signaling->candidates[0].sessionId, sessionID);

  // The remote direction. Of the three candidates pushed below, number 2 is added, number 3 is
  // refused by the connection, and number 4 belongs to another session, so one remains. The
  // refusal has to be scripted before the candidate arrives.
  session.connection().refusedCandidates.push_back(ExchangedSession::candidate(3));
  session.pushCandidate(2);
  session.pushCandidate(3);
  session.pushCandidate(4, otherSessionID);
  ASSERT_EQ(session.connection().addedCandidates.size(), 1u);
  EXPECT_EQ(session.connection().addedCandidates[0].candidate, ExchangedSession::candidate(2));
  // A candidate that cannot be used is passed over and the session goes on; it is not treated like
  // a description that fails its check.
  EXPECT_TRUE(session.rig.eventsOf<event::PeerAuthFailed>().empty());
}

TEST(NegotiationBridge, SessionICEServersAreAdoptedAndReported) {
  struct Case {
    std::vector<ICEServerSpec> servers;
    bool turn;
  };
  // The two rows differ in their TURN entry. A list with a STUN server alone is reported with turn
  // false and count 1; adding a "turn:" address makes it turn true and count 2.
  const Case cases[] = {
      {{{{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt, std::nullopt}}, false},
      {{{{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt, std::nullopt},
        {{"turn:127.0.0.1:3478"}, "user", std::nullopt, std::nullopt}},
       true},
  };
  for (const auto &c : cases) {
    ExchangedSession session(SessionRole::Host);
    session.startPeer();
    auto probe = session.rig.probe();
    runTask(probe.negotiation().applySessionICEServers(c.servers, sessionID));
    const auto reported = session.rig.eventsOf<event::ICEServers>();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].count, static_cast<int>(c.servers.size()));
    EXPECT_EQ(reported[0].turn, c.turn);
    // The adopted list is stored under its session ID, which is how a connection built later for
    // this session finds it.
    EXPECT_EQ(session.rig.signaling->iceServers(sessionID), c.servers);

    // A list for a session the machine does not hold changes nothing.
    session.rig.events.clear();
    // An empty list under the wrong ID: if it were applied, the check below would find the first
    // list gone. Nothing is reported for it either.
    runTask(probe.negotiation().applySessionICEServers({}, otherSessionID));
    EXPECT_TRUE(session.rig.events.empty());
    EXPECT_EQ(session.rig.signaling->iceServers(sessionID), c.servers);
  }
}

TEST(NegotiationBridge, APeerThatCannotStartLeavesTheErrorAndEndsTheSessionWithAnErrorBye) {
  for (const auto role : {SessionRole::Controller, SessionRole::Host}) {
    ExchangedSession session(role);
    // Set before startPeer(), because the refusal applies to the next connection the factory is
    // asked for.
    session.rig.connections.refuseNext = true;
    session.startPeer();
    EXPECT_TRUE(session.rig.coordinator->lastError().has_value());
    EXPECT_TRUE(session.rig.signaling->sdps.empty());
    ASSERT_EQ(session.rig.signaling->byes.size(), 1u);
    EXPECT_EQ(session.rig.signaling->byes[0].reason, "error");
    // Holds for the host too: its capture is not left running for a session that has no
    // connection.
    EXPECT_EQ(session.rig.coordinator->captureState(), CaptureState::idle());
  }
}

TEST(NegotiationBridge, ICEStatesOfTheCurrentPeerArePublishedAndFed) {
  ExchangedSession session(SessionRole::Controller);
  session.startPeer();
  const auto before = session.rig.coordinator->iceState();
  // A plain pointer to a connection that the next line replaces. It stays valid until the event
  // loop frees the old session, so its observer has to be used before settle() runs.
  auto *first = &session.connection();
  session.rig.probe().startPeer(true);  // a replacement; the first one's reports no longer count
  // The replaced session goes away from the event loop; until then its reports are ignored.
  first->observer().onIceConnectionStateChanged(platform::IceConnectionState::connected);
  settle();
  EXPECT_EQ(session.rig.coordinator->iceState(), before);
  EXPECT_TRUE(session.rig.eventsOf<event::ICE>().empty());

  // The same report from the current connection does count: it is published once, and it takes the
  // session to live.
  session.connection().observer().onIceConnectionStateChanged(platform::IceConnectionState::connected);
  settle();
  EXPECT_EQ(session.rig.coordinator->iceState(), ICELinkState::Connected);
  ASSERT_EQ(session.rig.eventsOf<event::ICE>().size(), 1u);
  EXPECT_EQ(session.rig.coordinator->phase(), SessionPhase::live());
}

// A controller's peer connection that never comes up ends after the start time-out: its own, or
// the host's, whose bye "timeout" may come first (each side's runs from its own start). Until the
// host's description arrived nobody had accepted: no answer. Once it arrived the host had accepted,
// and the failure is the network's.
TEST(NegotiationBridge, APeerThatNeverConnectsIsNoAnswerOnlyUntilTheHostAccepted) {
  // Two independent questions give four runs: whose time-out runs out first, and whether the
  // host's answer had arrived. The expected failure depends on the second alone.
  for (const bool hostFirst : {false, true}) {
    for (const bool answered : {false, true}) {
      SCOPED_TRACE(answered ? "the host's answer arrived" : "no answer from the host");
      SCOPED_TRACE(hostFirst ? "the host's time-out ran out first" : "the controller's time-out ran out first");
      ExchangedSession session(SessionRole::Controller);
      auto &rig = session.rig;
      session.startPeer();
      if (answered) {
        session.push(session.peerSDP("answer", description("A5:5A")));
        ASSERT_EQ(rig.eventsOf<event::RemoteDescription>().size(), 1u);
      }
      if (hostFirst) {
        // The host ended the session, so the controller closes with the host's reason and does not
        // send a bye back.
        rig.signaling->push("bye", {{"sessionId", sessionID}, {"reason", "timeout"}});
        settle();
        EXPECT_TRUE(rig.signaling->byes.empty()) << "no bye of its own";
        EXPECT_EQ(rig.coordinator->phase(), SessionPhase::closed("timeout"));
      } else {
        // The service answers when the controller asks it (a silent one is SilentSide's).
        rig.signaling->probeReplies.script(std::monostate{});
        // Far enough for the start time-out to run out by the manual clock; this time the
        // controller sends the bye itself.
        session.tickAfter(45.5);
        ASSERT_EQ(rig.signaling->byes.size(), 1u);
        EXPECT_EQ(rig.signaling->byes[0].reason, "timeout");
      }
      const auto failed = rig.eventsOf<event::ConnectFailed>();
      ASSERT_EQ(failed.size(), 1u);
      // For example, with an answer and the host's time-out first the failure is unreachable;
      // without an answer it is noAnswer, also when the host's bye came first.
      const auto expected = answered ? ConnectFailure::unreachable() : ConnectFailure::noAnswer();
      EXPECT_EQ(failed[0].failure, expected);
      EXPECT_EQ(rig.coordinator->lastError(), expected.errorDescription());

      // The next session starts without the earlier one's answer.
      if (answered) {
        // Whether a description arrived is remembered per session. A second session that begins
        // after an answered one has to start without that memory, or its time-out would be put
        // down to the network.
        auto grant = CoordinatorTestRig::grant(otherSessionID);
        EXPECT_TRUE(runTask(rig.probe().beginSession(grant, SessionRole::Controller)));
        rig.signaling->probeReplies.script(std::monostate{});
        // The bye is carried out directly instead of waiting out the clock again; the failure to
        // report is chosen when a "timeout" bye is sent.
        runTask(rig.probe().performActions({action::SendBye{otherSessionID, "timeout"}}));
        const auto later = rig.eventsOf<event::ConnectFailed>();
        ASSERT_EQ(later.size(), 2u);
        EXPECT_EQ(later[1].failure, ConnectFailure::noAnswer());
      }
    }
  }
}

// --- ICE restarts over relays ---

// A controller's live session whose ICE fails: with a relay among its ICE servers the connection
// switches to relayed candidates only and ICE restarts at once, with a signed restart offer made on a
// relay-only connection; without one the restart keeps every candidate (a relay-only connection
// would have none), though the machine now prefers relays. The host's answer is installed and the
// session is live again. A later outage restarts with the same policy. A second failure asks the
// machine for nothing more: the coordinator carries the restart out again each time the bound
// passes without a path, and the session still ends when the failure grace runs out.
TEST(NegotiationBridge, AFailedConnectionIsRetriedOverRelaysOnly) {
  using platform::IceConnectionState;
  using platform::IceTransportPolicy;
  // A relay counts when its address says "turn:". The run without one leaves the session's list
  // untouched.
  const std::vector<ICEServerSpec> relays{{{"turn:127.0.0.1:3478"}, "user", "secret", std::nullopt}};
  for (const bool relay : {true, false}) {
    SCOPED_TRACE(relay ? "a relay" : "no relay");
    // The policy expected of every connection built after the failure. Without a relay it stays
    // `all`, even though the machine asks for relays.
    const auto restartPolicy = relay ? IceTransportPolicy::relay : IceTransportPolicy::all;
    ExchangedSession session(SessionRole::Controller);
    auto &rig = session.rig;
    if (relay) rig.signaling->adoptSessionICEServers(relays, sessionID);
    session.startPeer();
    session.push(session.peerSDP("answer", description("A5:5A")));
    session.iceState(IceConnectionState::connected);
    ASSERT_EQ(rig.coordinator->phase(), SessionPhase::live());
    // The first connection keeps every candidate even when a relay is on offer; the limit comes
    // with the failure.
    EXPECT_EQ(session.connection().initialConfiguration.transportPolicy, IceTransportPolicy::all);
    // Cleared here so that the restart counts below begin at the failure.
    rig.events.clear();

    session.iceState(IceConnectionState::failed);
    const auto restarts = rig.eventsOf<event::ICERestartStarted>();
    ASSERT_EQ(restarts.size(), 1u);
    // The event and isRelayOnly() tell what the connection uses, while the machine's own flag
    // below is true in both runs. Without a relay the two differ, and the connection's answer is
    // the one to show.
    EXPECT_EQ(restarts[0].relayOnly, relay);
    EXPECT_EQ(rig.coordinator->isRelayOnly(), relay);
    EXPECT_TRUE(rig.probe().machine().relayOnly());
    EXPECT_EQ(rig.coordinator->phase().kind(), SessionPhase::Kind::Reconnecting);
    // The restart runs on a fresh connection that gathers relayed candidates only, when it can.
    ASSERT_EQ(rig.connections.created.size(), 2u);
    // session.connection() now means the second connection, so this is the configuration it was
    // built with and not a later change to the first.
    EXPECT_EQ(session.connection().initialConfiguration.transportPolicy, restartPolicy);
    ASSERT_EQ(rig.signaling->sdps.size(), 2u);
    const auto &restartOffer = rig.signaling->sdps[1];
    EXPECT_EQ(restartOffer.sdpType, "offer");
    EXPECT_EQ(restartOffer.restart, std::optional<bool>(true));
    session.expectVerifies(restartOffer);

    // The answer repeats the restart flag and is signed like the first one. It goes to the new
    // connection, which therefore has one remote description and not two.
    session.push(session.peerSDP("answer", description("A5:5A"), true));
    const auto answers = rig.eventsOf<event::RemoteDescription>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].restart);
    EXPECT_EQ(session.connection().remoteDescriptions.size(), 1u);
    session.iceState(IceConnectionState::checking);
    session.iceState(IceConnectionState::connected);
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::live());

    // An outage longer than the restart delay restarts ICE, with the same policy.
    session.iceState(IceConnectionState::disconnected);
    // Half a second past the configured delay, so the restart is due by the time the clock is
    // read. A connection that is merely disconnected gets this delay; the failure above restarted
    // at once.
    session.tickAfter(rig.coordinator->config().iceRestartDelay.count() + 0.5);
    ASSERT_EQ(rig.eventsOf<event::ICERestartStarted>().size(), 2u);
    EXPECT_EQ(rig.eventsOf<event::ICERestartStarted>()[1].relayOnly, relay);
    ASSERT_EQ(rig.connections.created.size(), 3u);
    EXPECT_EQ(session.connection().initialConfiguration.transportPolicy, restartPolicy);
    ASSERT_EQ(rig.signaling->sdps.size(), 3u);
    EXPECT_EQ(rig.signaling->sdps[2].restart, std::optional<bool>(true));

    // A failure now asks the machine for nothing: it waits out the grace. Meanwhile the restart is
    // carried out again once the bound has passed without a path, and the grace ends the session
    // at its usual time.
    session.iceState(IceConnectionState::failed);
    // No restart and no offer follow this failure directly: the counts are still those of the
    // restart made for the disconnection.
    EXPECT_EQ(rig.eventsOf<event::ICERestartStarted>().size(), 2u);
    EXPECT_EQ(rig.signaling->sdps.size(), 3u);
    // The relay answers (a relay-only connection that gathers no relayed candidate would give way
    // to every candidate: session_restart_test).
    session.connection().observer().onIceCandidate(
        {"candidate:9 1 udp 41885439 192.0.2.9 50000 typ relay raddr 0.0.0.0 rport 0", std::string("0"), 0});
    settle();
    // No time has passed by the manual clock since the last restart, so this step lands exactly on
    // the bound, which is inclusive, and one more restart goes out.
    session.tickAfter(RestartRetryRule::bound.count());
    ASSERT_EQ(rig.eventsOf<event::ICERestartStarted>().size(), 3u);
    EXPECT_EQ(rig.eventsOf<event::ICERestartStarted>()[2].relayOnly, relay);
    EXPECT_EQ(session.connection().initialConfiguration.transportPolicy, restartPolicy);
    ASSERT_EQ(rig.signaling->sdps.size(), 4u);
    EXPECT_TRUE(rig.signaling->byes.empty());
    // The grace runs from the failure and the retry does not extend it. One bound has already been
    // used up, so this step ends half a second before the grace does: with a bound of 10 seconds,
    // 10 + (grace - 10 - 0.5) = grace - 0.5. The next half second ends the session.
    session.tickAfter(rig.coordinator->config().iceFailureGrace.count() - RestartRetryRule::bound.count() - 0.5);
    EXPECT_TRUE(rig.signaling->byes.empty());
    session.tickAfter(0.5);
    ASSERT_EQ(rig.signaling->byes.size(), 1u);
    EXPECT_EQ(rig.signaling->byes[0].reason, "failed");
    EXPECT_EQ(rig.coordinator->phase().kind(), SessionPhase::Kind::Closed);
  }
}

// A relay switch the connection refuses is reported, and the restart still goes out with every
// candidate; without a relay no switch is even tried.
TEST(NegotiationBridge, ARefusedRelaySwitchIsReportedAndTheRestartStillGoesOut) {
  // The address is a "turns:" one here, which counts as a relay just as "turn:" does.
  const std::vector<ICEServerSpec> relays{{{"turns:127.0.0.1:5349"}, "user", "secret", std::nullopt}};
  for (const bool relay : {true, false}) {
    SCOPED_TRACE(relay ? "a relay" : "no relay");
    ExchangedSession session(SessionRole::Controller);
    auto &rig = session.rig;
    if (relay) rig.signaling->adoptSessionICEServers(relays, sessionID);
    session.startPeer();
    session.push(session.peerSDP("answer", description("A5:5A")));
    session.iceState(platform::IceConnectionState::connected);
    // Set on the live connection before it fails, so the attempt to switch it to relays is what
    // gets refused.
    session.connection().refuseConfiguration = true;
    session.iceState(platform::IceConnectionState::failed);
    const auto restarts = rig.eventsOf<event::ICERestartStarted>();
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_FALSE(restarts[0].relayOnly) << "the event tells what the connection uses, not what was asked";
    // The left side is true when the call was recorded, so the comparison demands it in the run
    // with a relay and forbids it in the run without.
    EXPECT_EQ(rig.connections.record().calls.end() !=
                  std::ranges::find(rig.connections.record().calls, std::string("setConfiguration")),
              relay)
        << "the switch is tried only with a relay";
    ASSERT_EQ(rig.signaling->sdps.size(), 2u);
    EXPECT_EQ(rig.signaling->sdps[1].restart, std::optional<bool>(true));
    // The restart went ahead with every candidate, since a refused switch must not cost the
    // session its way back.
    EXPECT_EQ(session.connection().initialConfiguration.transportPolicy, platform::IceTransportPolicy::all);
  }
}

// A relay-only controller whose connection started before the session's TURN servers arrived
// restarts ICE once with them; later lists are adopted without another restart.
TEST(NegotiationBridge, ARelayOnlyControllerRestartsOnceWhenTheSessionsRelaysArrive) {
  using platform::IceTransportPolicy;
  // The second argument of testConfig asks for relay-only connections from the start, before the
  // service has named a relay.
  ExchangedSession session(SessionRole::Controller, CaptureSourceKind::synthetic, {},
                           CoordinatorTestRig::testConfig(300, true));
  auto &rig = session.rig;
  session.startPeer();
  ASSERT_EQ(rig.signaling->sdps.size(), 1u);
  // Limited to relays and given none, this first connection has nothing to connect with. That is
  // why the arrival of the servers has to lead to a restart.
  EXPECT_EQ(session.connection().initialConfiguration.transportPolicy, IceTransportPolicy::relay);
  EXPECT_TRUE(session.connection().initialConfiguration.iceServers.empty());

  const std::vector<ICEServerSpec> relays{{{"turn:127.0.0.1:3478"}, "user", "secret", std::nullopt}};
  runTask(rig.probe().negotiation().applySessionICEServers(relays, sessionID));
  const auto restarts = rig.eventsOf<event::ICERestartStarted>();
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_TRUE(restarts[0].relayOnly);
  ASSERT_EQ(rig.connections.created.size(), 2u);
  // The servers reach the connection by building a second one with them. The user name shows that
  // the credentials came along with the address.
  const auto &rebuilt = session.connection().initialConfiguration;
  EXPECT_EQ(rebuilt.transportPolicy, IceTransportPolicy::relay);
  ASSERT_EQ(rebuilt.iceServers.size(), 1u);
  EXPECT_EQ(rebuilt.iceServers[0].username, std::optional<std::string>("user"));
  ASSERT_EQ(rig.signaling->sdps.size(), 2u);
  EXPECT_EQ(rig.signaling->sdps[1].restart, std::optional<bool>(true));

  // The same list again: it is adopted and reported, which makes two ICEServers events, but the
  // connection already has its relays and neither the restart count nor the offers move.
  runTask(rig.probe().negotiation().applySessionICEServers(relays, sessionID));
  EXPECT_EQ(rig.eventsOf<event::ICERestartStarted>().size(), 1u);
  EXPECT_EQ(rig.signaling->sdps.size(), 2u);
  EXPECT_EQ(rig.eventsOf<event::ICEServers>().size(), 2u);
}

// A connection limited to relays and built with none among its ICE servers has no candidate at
// all: either side says so as its last error the moment it builds it. With a relay, or without the
// limit, nothing is said.
TEST(NegotiationBridge, ARelayOnlyConnectionBuiltWithoutARelaySaysSoAtOnce) {
  // Offered before startPeer() in the one row that wants it, because the connection is judged by
  // the servers it has at the moment it is built.
  const std::vector<ICEServerSpec> relays{{{"turn:127.0.0.1:3478"}, "user", "secret", std::nullopt}};
  const std::string noRelay =
      "Relay-only connections were asked for, but the service offered no relay: this connection cannot reach the "
      "other computer.";
  const struct {
    const char *name;
    SessionRole role;
    bool relayOnly;
    bool relayOffered;
    std::optional<std::string> lastError;
  } cases[] = {
      {"controller, relays only, none offered", SessionRole::Controller, true, false, noRelay},
      {"host, relays only, none offered", SessionRole::Host, true, false, noRelay},
      {"controller, relays only, one offered", SessionRole::Controller, true, true, std::nullopt},
      {"controller, every candidate, none offered", SessionRole::Controller, false, false, std::nullopt},
  };
  // The last error is compared in every row, so the two rows that expect none also show that an
  // ordinary start leaves no message behind.
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    ExchangedSession session(item.role, CaptureSourceKind::synthetic, {},
                             CoordinatorTestRig::testConfig(300, item.relayOnly));
    if (item.relayOffered) session.rig.signaling->adoptSessionICEServers(relays, sessionID);
    session.startPeer();
    ASSERT_EQ(session.rig.connections.created.size(), 1u);
    EXPECT_EQ(session.rig.coordinator->lastError(), item.lastError);
  }
}

// --- media and input ---

// --- the negotiation stage alone, against a fake of its session ---

// The session a negotiation stage sees: the shared parts, the scripted service, real PeerSessions
// over fake connections, the completed exchange of the session, and the consent gate's judgement
// as the test sets it. What the stage asks for is recorded.
class FakeNegotiationSession final : public NegotiationBridge::Coordinator, public testing::StageSessionParts {
 public:
  // The peer's exchange takes the opposite role and binds the same code, host ID and session ID,
  // together with the peer's own key. Its initialiser already uses peerKey, so peerKey has to stay
  // declared before peerExchange.
  explicit FakeNegotiationSession(SessionRole role)
      : StageSessionParts(role),
        peerExchange(role == SessionRole::Controller ? SessionRole::Host : SessionRole::Controller, accessCode,
                     CoordinatorTestRig::hostDeviceID, sessionID, peerKey.canonical()) {
    // Gives each new connection the descriptions it will hand out, so the tests know the text that
    // is signed and sent. A test that sets onCreate itself replaces this script.
    connections.onCreate = [](platform::FakePeerConnection &connection) {
      connection.offerSdp = description("0F:FE");
      connection.answerSdp = description("A5:5A");
    };
    grantSession(CoordinatorTestRig::grant(sessionID), accessCode);
    auto own = std::make_unique<PakeExchange>(role, accessCode, CoordinatorTestRig::hostDeviceID, sessionID,
                                              identityStore->publicKeyBase64());
    const bool controller = role == SessionRole::Controller;
    // The controller is the side that begins the exchange, whichever side the stage under test
    // plays.
    auto &offering = controller ? *own : peerExchange;
    auto &answering = controller ? peerExchange : *own;
    // Read from the inside out: the beginning side steps with no message, the other answers, the
    // first steps on that answer, and the other takes the last message. After these four steps
    // both ends are complete, which the next line checks.
    answering.step(offering.step(answering.step(offering.step(std::nullopt))));
    EXPECT_TRUE(own->isComplete() && peerExchange.isComplete());
    exchange = std::move(own);
    expected = peerKey.canonical();
  }

  SessionRole role() const override { return sessionRole; }
  const TolvaneCore::SessionStateMachine &machine() const override { return stateMachine; }
  TolvaneCore::CoreDate now() const override { return manualClock.now(); }
  CoordinatorClock &clock() override { return manualClock; }
  IdentityStore &identity() override { return *identityStore; }
  CoordinatorSignaling &signaling() override { return service; }
  PeerSession *peer() const override { return peerSession.get(); }
  const std::optional<std::string> &expectedPeerPublicKey() const override { return expected; }
  // The exchange stays complete underneath; clearing exchangeComplete merely hides it. A test can
  // so put the stage before the exchange and still have the peer sign with a finished one.
  const PakeExchange *completedExchange() const override { return exchangeComplete ? exchange.get() : nullptr; }
  // The answer is the one the test chose, whatever session ID is asked about.
  RemoteSignalDisposition disposition(const std::string &) const override { return nextDisposition; }
  // The assignment frees the peer session that was held before, so a reference from an earlier
  // call ends with the next one.
  PeerSession &replacePeer(bool offerer, PeerMediaRole mediaRole) override {
    peersMade.emplace_back(offerer, mediaRole);
    peerSession = factory.makePeerSession({}, offerer, mediaRole, false);
    return *peerSession;
  }
  void report(CoordinatorEvent event) override { events.push_back(std::move(event)); }
  void setLastError(std::optional<std::string> value) override { lastError = std::move(value); }
  void setIceState(ICELinkState value) override { iceStates.push_back(value); }
  void startCapture() override { ++captureStarts; }
  void sampleICEPathNow() override { ++pathSamples; }
  void remoteDescriptionVerified() override { ++verified; }
  void holdDescription(SDPPayload payload) override { heldDescriptions.push_back(std::move(payload)); }
  void holdCandidate(ICEPayload payload) override { heldCandidates.push_back(std::move(payload)); }
  // Records the reason and ends nothing, so after a refusal the peer session is still there. What
  // follows a refusal is covered by the tests that use a real coordinator.
  QCoro::Task<> refusePeer(std::string reason) override {
    refused.push_back(std::move(reason));
    co_return;
  }
  void endSessionAfterFailedStart(std::string reason) override { failedStarts.push_back(std::move(reason)); }
  // An empty optional says that the machine did not take the list. A filled one says that it did,
  // and holds the actions to carry out.
  std::optional<std::vector<TolvaneCore::SessionAction>> feedICEServersArrived(const std::string &) override {
    ++serverListsFed;
    return iceServerActions;
  }
  QCoro::Task<> feedICEStateChanged(ICELinkState state) override {
    fedStates.push_back(state);
    co_return;
  }
  QCoro::Task<> performActions(std::vector<TolvaneCore::SessionAction> actions) override {
    performed.push_back(std::move(actions));
    co_return;
  }

  // An "sdp" the peer signed with `signer` (the peer's own key unless told).
  SDPPayload peerSDP(const std::string &type, const std::string &sdp, wrapper_test::TestSigner *signer = nullptr) {
    auto &key = signer ? *signer : peerKey;
    // Signs over the peer's real exchange, session ID, type and text, and names the signer's own
    // key. With a stranger as signer everything but the key is right, so the key is what the stage
    // has to refuse.
    const auto signature = TolvaneCore::SdpAuth::sign(peerExchange, sessionID, type, sdp, key, key.canonical());
    return SDPPayload::withSignature(sessionID, type, sdp, std::nullopt, signature);
  }

  wrapper_test::TestSigner peerKey;
  PakeExchange peerExchange;
  std::unique_ptr<PakeExchange> exchange;
  bool exchangeComplete = true;
  std::optional<std::string> expected;
  RemoteSignalDisposition nextDisposition = RemoteSignalDisposition::apply;
  testing::FakeCoordinatorSignaling service;
  platform::FakePeerConnectionFactory connections;
  // Works on `connections` and makes peerSession, so the three stay in this order: on destruction
  // the peer session goes first, while the connections it uses still exist.
  ConnectionPeerSessionFactory factory{connections};
  std::unique_ptr<PeerSession> peerSession;
  std::vector<std::pair<bool, PeerMediaRole>> peersMade;
  std::optional<std::string> lastError;
  std::vector<ICELinkState> iceStates;
  int captureStarts = 0;
  int pathSamples = 0;
  int verified = 0;
  std::vector<SDPPayload> heldDescriptions;
  std::vector<ICEPayload> heldCandidates;
  std::vector<std::string> refused;
  std::vector<std::string> failedStarts;
  int serverListsFed = 0;
  std::optional<std::vector<TolvaneCore::SessionAction>> iceServerActions;
  std::vector<ICELinkState> fedStates;
  std::vector<std::vector<TolvaneCore::SessionAction>> performed;
};

TEST(NegotiationStage, TheControllerOffersOnceSignedAndTheHostCapturesInstead) {
  struct Case {
    SessionRole role;
    PeerMediaRole media;
    int captureStarts;
    std::size_t offers;
  };
  // The two roles mirror each other: the controller makes one offer and captures nothing, the host
  // starts its capture once and waits for an offer.
  const Case cases[] = {{SessionRole::Controller, PeerMediaRole::receiveScreen, 0, 1},
                        {SessionRole::Host, PeerMediaRole::sendScreen, 1, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    FakeNegotiationSession session(c.role);
    NegotiationBridge stage(session);
    stage.startPeer(c.role == SessionRole::Controller);
    settle();
    EXPECT_EQ(session.peersMade,
              (std::vector<std::pair<bool, PeerMediaRole>>{{c.role == SessionRole::Controller, c.media}}));
    EXPECT_EQ(session.captureStarts, c.captureStarts);
    ASSERT_EQ(session.service.sdps.size(), c.offers);
    EXPECT_FALSE(stage.isNegotiating());
    if (c.offers == 0) continue;
    const auto &offer = session.service.sdps[0];
    EXPECT_EQ(offer.sdpType, "offer");
    const auto signature = offer.signature();
    ASSERT_TRUE(signature);
    // Checked as the peer would do it, with the peer's half of the exchange and the public key of
    // the stage's own identity.
    EXPECT_NO_THROW(TolvaneCore::SdpAuth::verify(session.peerExchange, offer.sessionId, offer.sdpType, offer.sdp,
                                                 *signature, session.identityStore->publicKeyBase64()));
  }

  // Before the exchange completes nothing is signed or sent.
  FakeNegotiationSession early(SessionRole::Controller);
  early.exchangeComplete = false;
  NegotiationBridge stage(early);
  // The stage gives back the message as a value and does not throw. The outer optional is
  // runTask's, the inner one is the stage's error.
  EXPECT_EQ(runTask(stage.sendSignedSDP(sessionID, "offer", description("0F:FE"), false)),
            std::optional<std::optional<std::string>>(std::string(NegotiationBridge::sdpBeforeExchangeMessage)));
  EXPECT_TRUE(early.service.sdps.empty());
}

TEST(NegotiationStage, APeerWhoseVideoCannotBeSetUpAsksTheSessionToEndWithTheReason) {
  struct Case {
    SessionRole role;
    const char *call;
  };
  const Case cases[] = {{SessionRole::Controller, "addReceiveOnlyVideo"}, {SessionRole::Host, "addScreenTrack"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.call);
    FakeNegotiationSession session(c.role);
    // Takes the place of the script set in the constructor. The named call then fails for each
    // connection: the receiving video for a controller, the screen track for a host.
    session.connections.onCreate = [&c](platform::FakePeerConnection &connection) {
      connection.mediaFailures.emplace(c.call, platform::PeerConnectionError{"no element for the video"});
    };
    NegotiationBridge stage(session);
    stage.startPeer(c.role == SessionRole::Controller);
    settle();
    // The text is the connection's own error, passed on unchanged, so the session can show why the
    // video could not be set up.
    EXPECT_EQ(session.failedStarts, std::vector<std::string>{"no element for the video"});
    EXPECT_EQ(session.captureStarts, 0);
    EXPECT_TRUE(session.service.sdps.empty());
    // A start that fails has to clear the flag too; if it stayed set, later offers would be
    // dropped as overlapping.
    EXPECT_FALSE(stage.isNegotiating());
  }
}

TEST(NegotiationStage, ARemoteDescriptionIsDroppedHeldRefusedOrInstalledAndAnswered) {
  enum class Signature { own, none, stranger };
  struct Case {
    const char *name;
    RemoteSignalDisposition disposition;
    bool exchangeComplete;
    Signature signature;
    int verified;
    std::size_t held;
    std::size_t refused;
    std::size_t answers;
  };
  // The rows show the order of the checks. A drop or an unfinished exchange stops the description
  // before its signature counts, so even a good one is not verified. A bad signature is refused.
  // The "held" row has both verified and held at 1: a description is checked before it is put
  // aside, not when it is taken up again.
  const Case cases[] = {
      {"dropped", RemoteSignalDisposition::drop, true, Signature::own, 0, 0, 0, 0},
      {"before the exchange", RemoteSignalDisposition::apply, false, Signature::own, 0, 0, 0, 0},
      {"unsigned", RemoteSignalDisposition::apply, true, Signature::none, 0, 0, 1, 0},
      {"signed by a stranger", RemoteSignalDisposition::apply, true, Signature::stranger, 0, 0, 1, 0},
      {"held", RemoteSignalDisposition::hold, true, Signature::own, 1, 1, 0, 0},
      {"installed", RemoteSignalDisposition::apply, true, Signature::own, 1, 0, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeNegotiationSession session(SessionRole::Host);
    NegotiationBridge stage(session);
    stage.startPeer(false);
    settle();
    // Changed after the start, so the peer session was set up normally and the row differs just in
    // how the description is received.
    session.exchangeComplete = c.exchangeComplete;
    session.nextDisposition = c.disposition;
    wrapper_test::TestSigner stranger;
    auto offer =
        session.peerSDP("offer", description("0F:FE"), c.signature == Signature::stranger ? &stranger : nullptr);
    if (c.signature == Signature::none)
      offer = SDPPayload{sessionID,    "offer",      description("0F:FE"), std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt,         std::nullopt};
    ASSERT_TRUE(runTask(stage.handleRemoteSDP(offer)));
    EXPECT_EQ(session.verified, c.verified);
    EXPECT_EQ(session.heldDescriptions.size(), c.held);
    EXPECT_EQ(session.refused.size(), c.refused);
    if (c.signature == Signature::none && c.refused == 1) {
      // The unsigned case has its own fixed reason. The stranger's row checks the number of
      // refusals and leaves the text open.
      EXPECT_EQ(session.refused[0], NegotiationBridge::unsignedSDPReason);
    }
    // The event belongs to installing: a held description counts as verified but is not reported
    // yet, and it is not answered.
    EXPECT_EQ(session.eventsOf<event::RemoteDescription>().size(), c.answers);
    ASSERT_EQ(session.service.sdps.size(), c.answers);
    if (c.answers == 1) {
      EXPECT_EQ(session.service.sdps[0].sdpType, "answer");
    }
  }
}

TEST(NegotiationStage, SessionICEServersAreAdoptedOnlyWhenTheMachineTakesThem) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    FakeNegotiationSession session(SessionRole::Controller);
    NegotiationBridge stage(session);
    // Which action it is does not matter here. It is there so that the test can see the machine's
    // actions being handed on to performActions.
    if (taken) session.iceServerActions = std::vector<TolvaneCore::SessionAction>{action::SendInputReset{}};
    std::vector<ICEServerSpec> servers{ICEServerSpec{{"turn:192.0.2.1:3478"}, "user", "secret", std::nullopt}};
    ASSERT_TRUE(runTask(stage.applySessionICEServers(servers, sessionID)));
    // The machine is asked in both runs; its answer decides whether the list is adopted, reported
    // and acted on.
    EXPECT_EQ(session.serverListsFed, 1);
    const auto adopted = std::ranges::count_if(
        session.service.calls, [](const std::string &call) { return call.starts_with("adoptICEServers"); });
    EXPECT_EQ(adopted, taken ? 1 : 0);
    const auto reported = session.eventsOf<event::ICEServers>();
    ASSERT_EQ(reported.size(), taken ? 1u : 0u);
    if (taken) {
      EXPECT_EQ(reported[0].count, 1);
      EXPECT_TRUE(reported[0].turn);
      EXPECT_EQ(session.performed.size(), 1u);
    } else {
      EXPECT_TRUE(session.performed.empty());
    }
  }
}

TEST(NegotiationStage, AnOfferUnderWayWhenTheStageGoesSendsNothing) {
  FakeNegotiationSession session(SessionRole::Controller);
  auto stage = std::make_unique<NegotiationBridge>(session);
  stage->startPeer(true);  // the offer is still being created
  ASSERT_TRUE(stage->isNegotiating());
  // Takes the stage away while the connection is still working on the offer. The settle() that
  // follows lets the result arrive with no stage left to receive it, and it must not be signed,
  // sent or recorded as an error.
  stage.reset();
  settle();
  EXPECT_TRUE(session.service.sdps.empty());
  EXPECT_FALSE(session.lastError.has_value());
}

TEST(MediaInputBridge, OpeningMessagesGoOutWhenCtrlOpens) {
  {
    ExchangedSession session(SessionRole::Controller);
    // Chosen before any channel exists, so the setting cannot be sent yet. The opening "quality"
    // message is what brings it to the host.
    session.rig.coordinator->setQuality(QualityWireMode::sharp);
    session.startPeer();
    session.openChannel("hi");
    // The channels open one at a time, which lets the events show that allOpen turns true with the
    // second one and not with the first.
    session.openChannel("ctrl");
    const auto opened = session.rig.eventsOf<event::DataChannel>();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].label, "hi");
    EXPECT_FALSE(opened[0].allOpen);
    EXPECT_TRUE(opened[1].allOpen);
    EXPECT_TRUE(session.rig.coordinator->dataChannelsOpen());
    EXPECT_EQ(session.sentTypes("ctrl"), std::vector<std::string>{"quality"});
    EXPECT_EQ(session.lastSentPayload("ctrl"), (nlohmann::json{{"mode", "sharp"}}));
    // Input can go out as soon as the channels are open. The host further down has the same
    // channel open and keeps its sender disabled.
    EXPECT_TRUE(session.rig.coordinator->input().isEnabled());
  }
  {
    // A host whose capture has reported a size sends it, then its cursor shape.
    ExchangedSession session(SessionRole::Host);
    // The system calls this cursor "xterm"; the message further down carries it as "ibeam".
    session.rig.cursor->shown = platform::CursorImage{24, 24, 4, 12, "xterm", {}};
    session.startPeer();
    // The display size comes from the capture. Without one there would be no display_info to send
    // when the channel opens, so this is asserted first.
    ASSERT_TRUE(session.rig.coordinator->localDisplay().has_value());
    session.openChannel("ctrl");
    EXPECT_EQ(session.sentTypes("ctrl"), (std::vector<std::string>{"display_info", "cursor_shape"}));
    EXPECT_EQ(session.lastSentPayload("ctrl"), (nlohmann::json{{"shape", "ibeam"}}));
    EXPECT_FALSE(session.rig.coordinator->input().isEnabled());
  }
}

TEST(MediaInputBridge, HostAppliesQualityByItsWireName) {
  const std::pair<const char *, QualityWireMode> cases[] = {
      {"SMOOTH", QualityWireMode::smooth}, {"sharp", QualityWireMode::sharp}, {"crisp", QualityWireMode::automatic}};
  // The name is matched without regard to case, so "SMOOTH" is smooth. An unknown name such as
  // "crisp" gives automatic; it is not ignored, as the mode set beforehand is sharp.
  for (const auto &[mode, expected] : cases) {
    SCOPED_TRACE(mode);
    ExchangedSession session(SessionRole::Host);
    session.rig.coordinator->setQuality(QualityWireMode::sharp);
    session.startPeer();
    session.openChannel("ctrl");
    session.receiveCtrl("quality", {{"mode", mode}});
    EXPECT_EQ(session.rig.coordinator->qualityMode(), expected);
    ASSERT_TRUE(session.rig.coordinator->peer()->appliedProfile().has_value());
    // The mode also reaches the peer session's applied profile, not just the published setting.
    EXPECT_EQ(session.rig.coordinator->peer()->appliedProfile()->mode, expected);
  }
}

TEST(MediaInputBridge, ControllerShowsTheHostsCursorShape) {
  const std::pair<const char *, CursorShape> cases[] = {{"ibeam", CursorShape::iBeam},
                                                        {"sparkles", CursorShape::arrow}};
  for (const auto &[name, expected] : cases) {
    ExchangedSession session(SessionRole::Controller);
    session.startPeer();
    session.openChannel("ctrl");
    // Starts from a shape that neither row expects, so both rows are real changes and lead to an
    // event.
    session.rig.probe().setRemoteCursorShape(CursorShape::pointingHand);
    session.receiveCtrl("cursor_shape", {{"shape", name}});
    EXPECT_EQ(session.rig.coordinator->remoteCursorShape(), expected);
    const auto shapes = session.rig.eventsOf<event::CursorShapeChanged>();
    // The unknown "sparkles" is shown as an arrow, and that change is reported like a known one.
    // outgoing is false because the shape came from the host.
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_FALSE(shapes[0].outgoing);
  }
}

TEST(MediaInputBridge, HostInjectsInputAndReportsEveryMessage) {
  ExchangedSession session(SessionRole::Host);
  session.startPeer();
  session.openChannel("ctrl");
  session.rig.events.clear();
  session.receiveCtrl("click", {{"x", 0.25}, {"y", 0.5}, {"button", 0}, {"count", 1}});
  session.receiveCtrl("gesture", {{"name", "mission_control"}});
  session.receiveCtrl("key_up", {{"keycode", 0}, {"modifiers", 0}});  // nothing held: no events
  // Three messages give four events, because the gesture is reported by its own event and then as
  // applied input. The key release finds nothing held, injects nothing, and is still reported with
  // 0 events.
  EXPECT_EQ(session.rig.eventNames(),
            (std::vector<std::string>{"inputApplied", "gesture", "inputApplied", "inputApplied"}));
  const auto applied = session.rig.eventsOf<event::InputApplied>();
  EXPECT_EQ(applied[0].type, "click");
  EXPECT_GT(applied[0].events, 0);
  EXPECT_EQ(applied[2].events, 0);
  EXPECT_EQ(session.rig.coordinator->injectedEventCount(), static_cast<qint64>(session.rig.sink->events().size()));
  // The release added nothing, so the counter is the sum of the first two messages and equals the
  // number of events in the sink.
  EXPECT_EQ(session.rig.coordinator->injectedEventCount(), applied[0].events + applied[1].events);
}

TEST(MediaInputBridge, EveryInputResetAlsoResetsTheSinksPostingState) {
  ExchangedSession session(SessionRole::Host);
  session.startPeer();
  session.openChannel("ctrl");
  auto &sink = *session.rig.sink;
  // Forgets what the start of the session did to the sink, so the counts below begin with the key
  // press.
  sink.clear();
  session.receiveCtrl("key_down", {{"keycode", 0}, {"mods", 0}});
  EXPECT_TRUE(sink.postingStateResets().empty());
  // The peer's reset: the key's release is posted, then the posting state is forgotten.
  session.receiveCtrl("input_reset", nlohmann::json::object());
  ASSERT_EQ(sink.events().size(), 2u);
  // The sink notes how many events it held at each reset. 2 means the press and its release were
  // both in before the reset; 1 would mean that the state was forgotten before the key was let go.
  EXPECT_EQ(sink.postingStateResets(), std::vector<std::size_t>{2});
}

TEST(MediaInputBridge, SessionCloseFromThePeerClosesTheSessionWithoutABye) {
  ExchangedSession session(SessionRole::Controller);
  session.startPeer();
  session.openChannel("ctrl");
  session.receiveCtrl("session_close", {{"reason", "host_quit"}});
  EXPECT_EQ(session.rig.coordinator->phase().kind(), SessionPhase::Kind::Closed);
  // The peer has already ended the session, so there is nobody left to tell.
  EXPECT_TRUE(session.rig.signaling->byes.empty());
}

// --- the media and input stage alone, against a fake of its session ---

// The session a media stage sees: its role, quality and display as the test sets them, a manual
// clock, a recording sink, a real input sender and cursor observer, and no clipboard. What the
// stage publishes and asks for is recorded.
class FakeMediaSession final : public MediaInputBridge::Coordinator {
 public:
  explicit FakeMediaSession(SessionRole role)
      : sessionRole(role), observer(std::make_unique<platform::FakeSystemCursorSource>()) {
    testing::testApplication();
  }

  SessionRole role() const override { return sessionRole; }
  QualityWireMode qualityMode() const override { return quality; }
  const std::optional<DisplayInfoPayload> &localDisplay() const override { return display; }
  bool hasRemoteVideo() const override { return remoteVideo; }
  bool clipboardSyncEnabled() const override { return true; }
  // There is no current peer session, so the stage has to manage without one, and what a quality
  // change does is seen in captureProfiles alone.
  PeerSession *peer() const override { return nullptr; }
  CoordinatorClock &clock() override { return manualClock; }
  ClipboardMonitor *clipboard() override { return nullptr; }
  RemoteInputSender &input() override { return sender; }
  SystemCursorObserver &cursorObserver() override { return observer; }
  InputEventSink &eventSink() override { return sink; }
  void setDataChannelsOpen(bool value) override { channelsOpen = value; }
  // Keeps the latest value and the whole sequence of them. A flag that drops and rises again ends
  // where it began, so the value alone could not show it.
  void setHasRemoteVideo(bool value) override {
    remoteVideo = value;
    remoteVideoSettings.push_back(value);
  }
  void setRemoteCursorShape(CursorShape value) override { cursorShape = value; }
  void addInjectedEvents(qint64 count) override { injected += count; }
  void setLastRoundTrip(std::optional<double> value) override { roundTrip = value; }
  void setRemoteDisplay(std::optional<DisplayInfoPayload> value) override { remoteDisplay = std::move(value); }
  void setQualityMode(QualityWireMode value) override { quality = value; }
  void report(CoordinatorEvent event) override { events.push_back(std::move(event)); }
  void applyCaptureProfile(const QualityProfile &profile) override { captureProfiles.push_back(profile); }
  // Records the reason without closing anything, so a test can tell when the stage asked and
  // whether it did.
  QCoro::Task<> feedSessionClose(std::string reason) override {
    closed.push_back(std::move(reason));
    co_return;
  }

  template <typename Event>
  std::vector<Event> eventsOf() const {
    return testing::eventsOf<Event>(events);
  }

  SessionRole sessionRole;
  QualityWireMode quality = QualityWireMode::automatic;
  std::optional<DisplayInfoPayload> display;
  bool remoteVideo = false;
  std::vector<bool> remoteVideoSettings;  // every value given to setHasRemoteVideo, in order
  bool channelsOpen = false;
  CursorShape cursorShape = CursorShape::arrow;
  qint64 injected = 0;
  std::optional<double> roundTrip;
  std::optional<DisplayInfoPayload> remoteDisplay;
  std::vector<CoordinatorEvent> events;
  std::vector<QualityProfile> captureProfiles;
  std::vector<std::string> closed;
  testing::ManualCoordinatorClock manualClock;
  RecordingEventSink sink;
  RemoteInputSender sender;
  SystemCursorObserver observer;
};

// A media stage over the fake session, with an unstarted peer session to hand its callbacks.
struct MediaStage {
  // The stage starts with a fixed display of 1920 by 1080. Without a currentTarget there is
  // nothing to ask for a newer one. The stage keeps working on `session`, so `session` has to stay
  // the first member.
  explicit MediaStage(SessionRole role, std::function<InputDisplayTarget()> currentTarget = {})
      : session(role),
        stage(std::make_unique<MediaInputBridge>(session, InputDisplayTarget{{0, 0, 1920, 1080}},
                                                 std::move(currentTarget))),
        peer(factory.makePeerSession({}, role == SessionRole::Controller, PeerMediaRole::receiveScreen, false)) {}

  void receiveCtrl(const std::string &type, const nlohmann::json &payload) {
    // The message is encoded and decoded again, so the stage gets an envelope in the form it has
    // after travelling over the channel.
    const auto envelope =
        Envelope::decode(*Envelope::encodeObject(type, std::nullopt, std::nullopt, std::nullopt, payload));
    stage->didReceiveCtrl(*peer, *envelope);
  }

  FakeMediaSession session;
  std::unique_ptr<MediaInputBridge> stage;
  platform::FakePeerConnectionFactory connections;
  ConnectionPeerSessionFactory factory{connections};
  std::unique_ptr<PeerSession> peer;
};

TEST(MediaInputStage, AHostInjectsWhereInputLandsNowAndAControllerNever) {
  // Where input lands, as the desktop answers before each message: a moved display, then one that
  // cannot be read (the last bounds are kept).
  std::vector<InputDisplayTarget> answers{InputDisplayTarget{{0, 0, 800, 600}}, InputDisplayTarget{}};
  std::size_t asked = 0;
  // Gives the answers in order and then repeats the last one: the index is 0, then 1, and stays at
  // 1 however often it is asked.
  const auto current = [&] { return answers[std::min(asked++, answers.size() - 1)]; };
  for (const auto role : {SessionRole::Host, SessionRole::Controller}) {
    SCOPED_TRACE(static_cast<int>(role));
    asked = 0;
    MediaStage media(role, current);
    const bool host = role == SessionRole::Host;
    media.receiveCtrl("click", {{"x", 0.25}, {"y", 0.5}, {"button", 0}, {"count", 1}});
    // The first answer is a display of 800 by 600, and the host takes it up before it injects. A
    // controller keeps the bounds it was built with.
    EXPECT_EQ(media.stage->injector().target, (host ? answers[0] : InputDisplayTarget{{0, 0, 1920, 1080}}));
    media.receiveCtrl("key_down", {{"keycode", 0}, {"mods", 0}});
    // The second answer has no bounds, so the host stays with 800 by 600. It does not go back to
    // the 1920 by 1080 it started from.
    EXPECT_EQ(media.stage->injector().target, (host ? answers[0] : InputDisplayTarget{{0, 0, 1920, 1080}}));
    EXPECT_EQ(media.session.injected, static_cast<qint64>(media.session.sink.events().size()));
    // A controller receives the same two messages and injects nothing, so input can flow in one
    // direction alone.
    EXPECT_EQ(media.session.injected > 0, host);
    EXPECT_EQ(media.session.eventsOf<event::InputApplied>().size(), host ? 2u : 0u);
  }
}

TEST(MediaInputStage, ALocalResetReleasesWhatIsHeldAndAlwaysResetsTheSink) {
  MediaStage media(SessionRole::Host);
  media.stage->applyLocalInputReset();  // nothing held: no release, no event, but the sink resets
  EXPECT_TRUE(media.session.sink.events().empty());
  EXPECT_EQ(media.session.sink.postingStateResets(), std::vector<std::size_t>{0});
  EXPECT_TRUE(media.session.eventsOf<event::InputApplied>().empty());

  media.receiveCtrl("key_down", {{"keycode", 0}, {"mods", 0}});
  ASSERT_EQ(media.session.sink.events().size(), 1u);
  media.stage->applyLocalInputReset();
  EXPECT_EQ(media.session.sink.events().size(), 2u);
  // The numbers are the events in the sink at each reset: 0 for the first, which had nothing to
  // release, and 2 for the second, after the press and its release.
  EXPECT_EQ(media.session.sink.postingStateResets(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(media.session.injected, 2);
  const auto applied = media.session.eventsOf<event::InputApplied>();
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[1].type, std::string(CtrlType::inputReset));
  // One press and one release make the 2 injected events; the reset itself accounts for the
  // release.
  EXPECT_EQ(applied[1].events, 1);
  EXPECT_TRUE(media.stage->injector().isIdle());
}

// The remote video is published when its presence changes, and again when the fresh connection of
// an ICE restart brings a track of its own while the old one is still published: the flag drops and
// rises, so that whatever follows it takes up the new track. The same track told twice changes
// nothing.
TEST(MediaInputStage, ANewTrackOfARestartedConnectionIsPublishedAgain) {
  MediaStage media(SessionRole::Controller);
  // start() gives back an error when it fails, so false means that it worked. The connection,
  // whose observer is needed below, exists after this call.
  ASSERT_FALSE(media.peer->start());
  ASSERT_NE(media.connections.last(), nullptr);
  auto &observer = media.connections.last()->observer();
  observer.onRemoteVideoTrack(std::make_shared<RemoteVideoTrack>("video0", "fh-media"));
  // Told twice about the same track, the stage publishes once: the list below holds a single true.
  media.stage->didReceiveRemoteVideo(*media.peer);
  media.stage->didReceiveRemoteVideo(*media.peer);
  EXPECT_EQ(media.session.remoteVideoSettings, std::vector<bool>{true});

  observer.onRemoteVideoTrack(std::make_shared<RemoteVideoTrack>("video1", "fh-media"));
  media.stage->didReceiveRemoteVideo(*media.peer);
  // The false in the middle is the drop that makes followers let go of the old track. Without it
  // the flag would go from true to true and look unchanged.
  EXPECT_EQ(media.session.remoteVideoSettings, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(media.session.remoteVideo);
  // The brief drop is not reported as an event: there are two, one for each track, and both say
  // that video is present.
  const auto reported = media.session.eventsOf<event::RemoteVideo>();
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_TRUE(reported[0].present && reported[1].present);
}

TEST(MediaInputStage, QualityIsPublishedAndOnlyAHostAppliesItToCaptureAtItsSize) {
  for (const auto role : {SessionRole::Host, SessionRole::Controller}) {
    SCOPED_TRACE(static_cast<int>(role));
    MediaStage media(role);
    media.session.display = DisplayInfoPayload{2560, 1440, 1.0};
    media.receiveCtrl("quality", {{"mode", "sharp"}});
    media.stage->setQuality(QualityWireMode::smooth);
    EXPECT_EQ(media.session.quality, QualityWireMode::smooth);
    media.stage->applyQuality(QualityWireMode::sharp);
    EXPECT_EQ(media.session.quality, QualityWireMode::sharp);
    if (role == SessionRole::Host) {
      // Two profiles from three changes: the peer's "sharp" and applyQuality apply to the capture,
      // while setQuality publishes its value and leaves the capture alone. Otherwise a smooth
      // profile would stand between the two. Both are made for the display's 2560 by 1440.
      EXPECT_EQ(media.session.captureProfiles,
                (std::vector<QualityProfile>{QualityProfile::profile(QualityWireMode::sharp, 2560, 1440),
                                             QualityProfile::profile(QualityWireMode::sharp, 2560, 1440)}));
    } else {
      EXPECT_TRUE(media.session.captureProfiles.empty());
    }
  }
}

TEST(MediaInputStage, ThePeersSessionCloseIsFedAfterTheCallbackAndNotAfterTheStageIsGone) {
  for (const bool stageGone : {false, true}) {
    SCOPED_TRACE(stageGone);
    MediaStage media(SessionRole::Controller);
    media.receiveCtrl("session_close", {{"reason", "host_quit"}});
    EXPECT_TRUE(media.session.closed.empty());  // not from inside the callback
    // The close has been noted but not yet passed on. With the stage gone, what is still waiting
    // must do nothing when the event loop reaches it.
    if (stageGone) media.stage.reset();
    settle();
    EXPECT_EQ(media.session.closed, stageGone ? std::vector<std::string>{} : std::vector<std::string>{"host_quit"});
  }
}

// --- clipboard text ---

// The "clipboard_text" messages a session sent so far.
std::vector<nlohmann::json> sentClipboard(ExchangedSession &session) {
  std::vector<nlohmann::json> found;
  // at() throws when no "ctrl" channel exists, so a test has to open it before it asks.
  for (const auto &text : session.connection().channels.at("ctrl")->sent) {
    const auto envelope = Envelope::decode(text);
    // Other messages share the channel, such as the opening "quality" or "display_info", and are
    // passed over.
    if (envelope->type == CtrlType::clipboardText) found.push_back(nlohmann::json::parse(envelope->payload));
  }
  return found;
}

// The hash is a parameter and is not worked out from the text, so a test can send one that does
// not match.
nlohmann::json clipboardPayload(const std::string &text, const std::string &originId, const std::string &hash) {
  return {{"text", text}, {"originId", originId}, {"hash", hash}};
}

TEST(MediaInputBridge, ClipboardTextFromThePeerIsPutOnThePasteboard) {
  // Seven characters in 11 bytes: ü and ß take two each and ✓ takes three. The reported size is
  // text.size(), so a count of characters would show up as 7.
  const std::string text = "Grüße ✓";  // more bytes than characters
  const std::string oversize(ClipboardSyncEngine::maxTextBytes + 1, 'x');
  struct Case {
    const char *name;
    // Takes the receiver's own device ID, which is known once the row's rig exists, so that one
    // row can pretend the text came from here.
    std::function<nlohmann::json(const std::string &ownOrigin)> payload;
    bool syncOn;
    bool applied;
  };
  const Case cases[] = {
      {"from the peer",
       [&](const std::string &) {
         return clipboardPayload(text, CoordinatorTestRig::controllerDeviceID, ClipboardSyncEngine::hash(text));
       },
       true, true},
      {"sync turned off",
       [&](const std::string &) {
         return clipboardPayload(text, CoordinatorTestRig::controllerDeviceID, ClipboardSyncEngine::hash(text));
       },
       false, false},
      {"hash of another text",
       [&](const std::string &) {
         return clipboardPayload(text, CoordinatorTestRig::controllerDeviceID, ClipboardSyncEngine::hash("other"));
       },
       true, false},
      {"our own text coming back",
       [&](const std::string &own) { return clipboardPayload(text, own, ClipboardSyncEngine::hash(text)); }, true,
       false},
      {"over the size limit",
       [&](const std::string &) {
         return clipboardPayload(oversize, CoordinatorTestRig::controllerDeviceID, ClipboardSyncEngine::hash(oversize));
       },
       true, false},
      {"text that is not text",
       [](const std::string &) {
         return nlohmann::json{{"text", 5}};
       },
       true, false},
  };
  for (const auto role : {SessionRole::Host, SessionRole::Controller}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (role == SessionRole::Host ? " on a host" : " on a controller"));
      ExchangedSession session(role);
      auto &rig = session.rig;
      rig.coordinator->setClipboardSyncEnabled(c.syncOn);
      session.startPeer();
      // Copied before the channel opened, so the monitor's own polls never send it.
      rig.pasteboard.copy("before");
      session.openChannel("ctrl");
      // Counted after the channel opened, so a rejected text is seen to cause no write at all, not
      // even one that puts the same content back.
      const int writes = rig.pasteboard.writes();
      session.receiveCtrl("clipboard_text", c.payload(rig.identity->deviceID()));
      const auto reported = rig.eventsOf<event::Clipboard>();
      if (!c.applied) {
        EXPECT_EQ(rig.pasteboard.plainText(), std::optional<std::string>("before"));
        EXPECT_EQ(rig.pasteboard.writes(), writes);
        EXPECT_TRUE(reported.empty());
        continue;
      }
      EXPECT_EQ(rig.pasteboard.plainText(), std::optional<std::string>(text));
      ASSERT_EQ(reported.size(), 1u);
      EXPECT_TRUE(reported[0].incoming);
      // Bytes, not characters: for this text the event has to say 11.
      EXPECT_EQ(reported[0].bytes, static_cast<std::int64_t>(text.size()));
      // The applied text, even copied again here, never goes back to where it came from.
      rig.coordinator->clipboard()->poll();
      rig.pasteboard.copy(text);
      rig.coordinator->clipboard()->poll();
      EXPECT_TRUE(sentClipboard(session).empty());
      EXPECT_EQ(rig.eventsOf<event::Clipboard>().size(), 1u);
    }
  }
}

// Puts this Mac's access code in the process's clipboard secrets for one test.
struct AccessCodeKeptSecret {
  // The secrets are shared by the whole process, so they are set for the lifetime of this object
  // and emptied by the destructor. A code left behind would change what later tests may send.
  explicit AccessCodeKeptSecret(const std::string &code) { ClipboardSecrets::shared().replace({code}); }
  ~AccessCodeKeptSecret() { ClipboardSecrets::shared().replace({}); }
};

TEST(MediaInputBridge, LocalClipboardTextGoesToThePeerUnlessItMustStayHere) {
  struct Case {
    const char *name;
    std::function<std::string(ExchangedSession &)> text;
    platform::PasteboardFormats formats;
    // The text is copied either just before or just after the "ctrl" channel opens. What was on
    // the clipboard before the session belongs to the time before it and is not sent.
    bool copiedBeforeCtrlOpens;
    bool syncOn;
    bool sent;
  };
  const auto plain = [](ExchangedSession &) { return std::string("meet at 10"); };
  const Case cases[] = {
      {"plain text", plain, {}, false, true, true},
      {"copied before the session's channel opened", plain, {}, true, true, false},
      {"sync turned off", plain, {}, false, false, false},
      {"marked secret by a password manager",
       plain,
       {{std::string(ClipboardMonitor::passwordManagerHint), std::string(ClipboardMonitor::passwordManagerSecret)}},
       false,
       true,
       false},
      {"holding this Mac's access code, however written",
       [](ExchangedSession &s) {
         auto code = s.rig.identity->formattedAccessCode();
         // The code is written with its separators and in lower case, while the secret below is
         // kept as the identity stores it, so the comparison has to see through the way it is
         // written. The parameter is an unsigned char because tolower is not defined for negative
         // values.
         std::ranges::transform(code, code.begin(), [](unsigned char ch) { return std::tolower(ch); });
         return "the code is " + code + " ok";
       },
       {},
       false,
       true,
       false},
      {"over the size limit",
       [](ExchangedSession &) { return std::string(ClipboardSyncEngine::maxTextBytes + 1, 'x'); },
       {},
       false,
       true,
       false},
      {"empty", [](ExchangedSession &) { return std::string(); }, {}, false, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ExchangedSession session(SessionRole::Controller);
    auto &rig = session.rig;
    // In force for every row, so the plain text that is sent also shows that ordinary text passes
    // while a secret is kept.
    AccessCodeKeptSecret secret(rig.identity->accessCode());
    rig.coordinator->setClipboardSyncEnabled(c.syncOn);
    session.startPeer();
    const std::string text = c.text(session);
    if (c.copiedBeforeCtrlOpens) rig.pasteboard.copy(text, c.formats);
    session.openChannel("ctrl");
    EXPECT_TRUE(rig.coordinator->clipboard()->isRunning());
    if (!c.copiedBeforeCtrlOpens) rig.pasteboard.copy(text, c.formats);
    // Polled by hand, so the test does not depend on the monitor's own timing.
    rig.coordinator->clipboard()->poll();
    const auto sent = sentClipboard(session);
    const auto reported = rig.eventsOf<event::Clipboard>();
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      EXPECT_TRUE(reported.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // The message names this computer as its origin. That is the mark by which a text coming back
    // is recognised, as the row with our own text shows in the test above.
    EXPECT_EQ(sent[0], clipboardPayload(text, rig.identity->deviceID(), ClipboardSyncEngine::hash(text)));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_FALSE(reported[0].incoming);
    EXPECT_EQ(reported[0].bytes, static_cast<std::int64_t>(text.size()));
  }
}

TEST(MediaInputBridge, TheClipboardIsWatchedOnlyWhileTheSessionLasts) {
  ExchangedSession session(SessionRole::Host);
  auto &rig = session.rig;
  session.startPeer();
  // A started peer session is not enough; the watching begins when the "ctrl" channel, which
  // carries the text, opens.
  EXPECT_FALSE(rig.coordinator->clipboard()->isRunning());
  session.openChannel("ctrl");
  EXPECT_TRUE(rig.coordinator->clipboard()->isRunning());
  // Ending the session has to stop the monitor, or text copied afterwards would still be read with
  // no session to send it to.
  rig.coordinator->disconnect("user_ended");
  settle();
  EXPECT_FALSE(rig.coordinator->clipboard()->isRunning());
}

}  // namespace
}  // namespace farhand
