// ICE restarts on the coordinator rig with its manual clock, real access-code exchanges and real
// device signatures: when a controller carries a restart out again by itself, which relay policy a
// restart really uses with and without a relay among the ICE servers, and restart offers that
// reach a host together. Diagnostics are on, for the log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CoordinatorTestRig.h"
#include "ExchangedSession.h"
#include "FarHandCore/Transport/SDPOfferTie.h"

namespace farhand {
namespace {

using testing::CoordinatorTestRig;
using testing::runTask;
using testing::settle;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;
namespace event = coordinator_event;
using platform::IceConnectionState;
using platform::IceTransportPolicy;

using namespace testing::exchanged;

const std::vector<ICEServerSpec> relays{{{"turn:127.0.0.1:3478?transport=udp"}, "user", "secret", std::nullopt}};
// A STUN server and a relay URL without a credential: no relay a connection can use.
const std::vector<ICEServerSpec> noRelays{{{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt, std::nullopt},
                                          {{"turn:127.0.0.1:3478"}, "user", std::nullopt, std::nullopt}};

// A live session of `role` whose other computer the test plays, with or without a relay among its
// ICE servers; a controller watches the host, as the application does.
struct LiveSession : ExchangedSession {
  LiveSession(SessionRole role, bool relay, FHConfig config = CoordinatorTestRig::testConfig())
      : ExchangedSession(role, CaptureSourceKind::synthetic, {}, std::move(config)) {
    rig.signaling->adoptSessionICEServers(relay ? relays : noRelays, sessionID);
    if (role == SessionRole::Controller) rig.coordinator->watchPeer(CoordinatorTestRig::hostDeviceID);
    startPeer();
    if (role == SessionRole::Controller) {
      push(peerSDP("answer", description("A5:5A")));
    } else {
      push(peerSDP("offer", description("0F:FE")));
    }
    iceState(IceConnectionState::connected);
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::live());
    rig.events.clear();
  }

  // Restart offers sent so far.
  int restartOffers() const {
    return static_cast<int>(std::ranges::count_if(rig.signaling->sdps, [](const SDPPayload &sdp) {
      return sdp.sdpType == "offer" && sdp.restart == std::optional<bool>(true);
    }));
  }
  void presence(bool online) {
    rig.signaling->push("presence", {{"deviceId", CoordinatorTestRig::hostDeviceID}, {"online", online}, {"since", 0}});
    settle();
  }
  void peerOffline() {
    rig.signaling->push("error", {{"code", "peer_offline"}, {"message", "the other computer is not connected"}});
    settle();
  }
  void peerState(bool attached) {
    rig.signaling->push("peer_state", {{"sessionId", sessionID}, {"attached", attached}});
    settle();
  }
  // The outage begins and the machine's own restart goes out after the restart delay.
  void outageWithTheMachinesRestart() {
    iceState(IceConnectionState::disconnected);
    tickAfter(rig.coordinator->config().iceRestartDelay.count());
  }
  // The current connection reports a relayed candidate (its relay answered).
  void gatherRelayedCandidate() {
    connection().observer().onIceCandidate(
        {"candidate:9 1 udp 41885439 192.0.2.9 50000 typ relay raddr 0.0.0.0 rport 0", std::string("0"), 0});
    settle();
  }
  // The restart offers sent so far, in order.
  std::vector<SDPPayload> restartOfferPayloads() const {
    std::vector<SDPPayload> offers;
    for (const auto &sdp : rig.signaling->sdps)
      if (sdp.sdpType == "offer" && sdp.restart == std::optional<bool>(true)) offers.push_back(sdp);
    return offers;
  }
  // Ticks every half second for `seconds`.
  void ticksFor(double seconds) {
    for (double passed = 0; passed < seconds; passed += 0.5)
      tickAfter(0.5);
  }
};

// --- when a restart is carried out again ---

TEST(RestartRetry, AControllersRestartIsCarriedOutAgainOnlyUntilItTakesEffect) {
  struct Case {
    const char *name;
    SessionRole role;
    // Plays the session from its live start; the restart offers sent are counted afterwards.
    std::function<void(LiveSession &)> play;
    int restartOffers;
  };
  const Case cases[] = {
      {"live: nothing restarts", SessionRole::Controller, [](LiveSession &s) { s.ticksFor(25); }, 0},
      {"a host never offers", SessionRole::Host,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.ticksFor(25);
       },
       0},
      {"the machine's restart alone until the bound", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.tickAfter(RestartRetryRule::bound.count() - 0.5);
       },
       1},
      {"bound passed: again, and again 10 s later", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.tickAfter(RestartRetryRule::bound.count());
         EXPECT_EQ(s.restartOffers(), 2);
         s.tickAfter(RestartRetryRule::bound.count() - 0.5);
         EXPECT_EQ(s.restartOffers(), 2);
         s.tickAfter(0.5);
       },
       3},
      {"away: nothing while its presence says offline, at once when it is back", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.presence(false);
         s.ticksFor(25);
         EXPECT_EQ(s.restartOffers(), 1);
         s.presence(true);  // no tick
       },
       2},
      {"\"peer_offline\" answer, then presence online: at once", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.peerOffline();
         s.presence(true);
       },
       2},
      {"gone before the machine's restart, back after it: at once", SessionRole::Controller,
       [](LiveSession &s) {
         s.presence(false);
         s.outageWithTheMachinesRestart();
         s.presence(true);
       },
       2},
      {"online again without having been gone: no restart before the bound", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.presence(true);
         s.tickAfter(1);
       },
       1},
      {"\"peer_offline\" after presence online: within the bound, not at once", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.presence(false);
         s.presence(true);
         EXPECT_EQ(s.restartOffers(), 2);
         s.peerOffline();  // it said hello but has not resumed yet
         s.tickAfter(RestartRetryRule::bound.count() - 0.5);
         EXPECT_EQ(s.restartOffers(), 2);
         s.tickAfter(0.5);
       },
       3},
      {"\"peer_offline\" after presence online, then \"peer_state\" attached: at once", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.presence(false);
         s.presence(true);
         s.peerOffline();
         s.peerState(true);
       },
       3},
      {"\"peer_state\" detached then attached: at once", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.peerState(false);
         s.peerState(true);
       },
       2},
      {"a path came up: no more", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.push(s.peerSDP("answer", description("A5:5A"), true));
         s.iceState(IceConnectionState::connected);
         s.presence(false);
         s.presence(true);
         s.ticksFor(25);
       },
       1},
      {"this computer's signalling lost: nothing until the resume, which restarts once", SessionRole::Controller,
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         s.rig.signaling->loseConnection();
         settle();
         s.ticksFor(15);
         EXPECT_EQ(s.restartOffers(), 1);
         ResumeOKPayload reply;
         reply.sessionId = sessionID;
         reply.sessionToken = "token-2";
         reply.peerAttached = true;
         s.rig.signaling->resumeReplies.script(reply);
         s.rig.signaling->authenticate();
         settle();
         s.presence(true);  // the watch issued again answers
         s.tickAfter(0.5);
       },
       2},
      {"grace ended: the session ends when it always did, and nothing restarts after", SessionRole::Controller,
       [](LiveSession &s) {
         s.iceState(IceConnectionState::failed);  // the machine's relay-only restart
         const auto grace = s.rig.coordinator->config().iceFailureGrace.count();
         s.ticksFor(grace - 0.5);
         EXPECT_EQ(s.rig.coordinator->phase().kind(), SessionPhase::Kind::Reconnecting);
         EXPECT_EQ(s.restartOffers(), 5) << "the failure's restart, then one every 10 s";
         s.tickAfter(0.5);
         EXPECT_EQ(s.rig.coordinator->phase(), SessionPhase::closed("failed"));
         s.presence(false);
         s.presence(true);
         s.ticksFor(15);
       },
       5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LiveSession session(c.role, true);
    c.play(session);
    EXPECT_EQ(session.restartOffers(), c.restartOffers);
    // The machine is never told: nothing ends the session but the failure grace.
    const auto &byes = session.rig.signaling->byes;
    EXPECT_TRUE(byes.empty() || (byes.size() == 1 && byes[0].reason == "failed"));
  }
}

TEST(RestartRetry, ARetryIsLoggedWithItsReason) {
  LiveSession session(SessionRole::Controller, true);
  session.outageWithTheMachinesRestart();
  ::testing::internal::CaptureStderr();
  session.tickAfter(RestartRetryRule::bound.count());
  session.presence(false);
  session.presence(true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("session: the ICE restart is carried out again: no path within the bound"), std::string::npos)
      << log;
  EXPECT_NE(log.find("session: the ICE restart is carried out again: the other computer is back"), std::string::npos)
      << log;
  EXPECT_EQ(session.restartOffers(), 3);
}

// Every "error" push is reported, also a second one with the same sentence; lastError is set once.
TEST(RestartRetry, EveryServiceErrorIsReportedEvenWhenItsSentenceRepeats) {
  LiveSession session(SessionRole::Controller, true);
  int lastErrorChanges = 0;
  QObject::connect(session.rig.coordinator.get(), &SessionCoordinator::lastErrorChanged, [&] { ++lastErrorChanges; });
  session.peerOffline();
  session.peerOffline();
  const auto reported = session.rig.eventsOf<event::ServiceError>();
  ASSERT_EQ(reported.size(), 2u);
  for (const auto &error : reported) {
    EXPECT_EQ(error.code, "peer_offline");
    EXPECT_EQ(error.description, "peer_offline: the other computer is not connected");
  }
  EXPECT_EQ(lastErrorChanges, 1);
  EXPECT_EQ(session.rig.coordinator->lastError(), reported[1].description);
}

// --- the relay policy a restart really uses ---

// Each source of a restart, in a session whose ICE failed once (the machine prefers relays only
// from then on) and came back: with a relay the connection is rebuilt relay-only, without one it
// keeps every candidate; the event, the connection's flag and the log line say which.
TEST(RestartRelayPolicy, EachRestartUsesRelaysOnlyWhenARelayIsThere) {
  struct Source {
    const char *name;
    std::function<void(LiveSession &)> restart;
  };
  const Source sources[] = {
      {"the failed switch", [](LiveSession &) {}},
      {"the machine's tick", [](LiveSession &s) { s.outageWithTheMachinesRestart(); }},
      {"the resume",
       [](LiveSession &s) {
         s.iceState(IceConnectionState::disconnected);
         s.rig.signaling->loseConnection();
         settle();
         ResumeOKPayload reply;
         reply.sessionId = sessionID;
         reply.sessionToken = "token-2";
         s.rig.signaling->resumeReplies.script(reply);
         s.rig.signaling->authenticate();
         settle();
       }},
      {"forceICERestart",
       [](LiveSession &s) {
         s.rig.coordinator->forceICERestart();
         settle();
       }},
      {"the retry",
       [](LiveSession &s) {
         s.outageWithTheMachinesRestart();
         // The relay answers: relays only are worth keeping (see the test below for one that does not).
         s.gatherRelayedCandidate();
         s.tickAfter(RestartRetryRule::bound.count());
       }},
  };
  for (const bool relay : {true, false}) {
    for (const auto &source : sources) {
      SCOPED_TRACE(std::string(source.name) + (relay ? ", a relay" : ", no relay"));
      LiveSession session(SessionRole::Controller, relay);
      auto &rig = session.rig;
      const bool failedSwitch = std::string_view(source.name) == "the failed switch";
      ::testing::internal::CaptureStderr();
      int before = session.restartOffers();
      session.iceState(IceConnectionState::failed);
      if (!failedSwitch) {
        // The host answers the failure's restart and the path is up again.
        session.push(session.peerSDP("answer", description("A5:5A"), true));
        session.iceState(IceConnectionState::connected);
        // The first restart's lines are not what this row checks.
        (void)::testing::internal::GetCapturedStderr();
        ASSERT_EQ(rig.coordinator->phase(), SessionPhase::live());
        ::testing::internal::CaptureStderr();
        rig.events.clear();
        before = session.restartOffers();
      }
      source.restart(session);
      const std::string log = ::testing::internal::GetCapturedStderr();

      EXPECT_TRUE(rig.probe().machine().relayOnly()) << "the machine's switch stands";
      ASSERT_GT(session.restartOffers(), before);
      const auto started = rig.eventsOf<event::ICERestartStarted>();
      ASSERT_FALSE(started.empty());
      EXPECT_EQ(started.back().relayOnly, relay);
      EXPECT_EQ(rig.coordinator->isRelayOnly(), relay);
      EXPECT_EQ(session.connection().initialConfiguration.transportPolicy,
                relay ? IceTransportPolicy::relay : IceTransportPolicy::all);
      EXPECT_NE(log.find(relay ? "session: ICE restart over relays only" : "session: ICE restart with every candidate"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find(relay ? "transport: ICE restart on a fresh connection (relay only)"
                               : "transport: ICE restart on a fresh connection\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("no relay among the ICE servers") != std::string::npos, !relay) << log;
      EXPECT_EQ(log.find("ICE transport policy is now relay-only") != std::string::npos, relay && failedSwitch) << log;
    }
  }
}

// --- offers that reach a host together ---

TEST(RestartOffers, TwoOffersAtOnceAreAnsweredOnceForTheLaterOne) {
  LiveSession session(SessionRole::Host, true);
  auto &rig = session.rig;
  ASSERT_EQ(rig.signaling->sdps.size(), 1u);  // the answer to the first offer
  const auto first = session.peerSDP("offer", description("11:11"), true);
  const auto later = session.peerSDP("offer", description("22:22"), true);
  ::testing::internal::CaptureStderr();
  rig.signaling->push("sdp", first.toJson());
  rig.signaling->push("sdp", later.toJson());
  settle();
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(rig.signaling->sdps.size(), 2u) << log;
  const auto &answer = rig.signaling->sdps[1];
  EXPECT_EQ(answer.sdpType, "answer");
  EXPECT_EQ(answer.restart, std::optional<bool>(true));
  session.expectVerifies(answer);
  // The answer came from the connection the later offer was installed on.
  ASSERT_FALSE(session.connection().remoteDescriptions.empty());
  EXPECT_EQ(session.connection().remoteDescriptions.back().sdp, description("22:22"));
  EXPECT_EQ(session.connection().localDescriptions.size(), 1u);
  const auto applied = rig.eventsOf<event::RemoteDescription>();
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_TRUE(applied[0].restart);
  EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_NE(log.find("a remote offer was replaced by a later one"), std::string::npos) << log;

  // Three at once: still one answer, for the last.
  const auto third = session.peerSDP("offer", description("33:33"), true);
  const auto fourth = session.peerSDP("offer", description("44:44"), true);
  const auto fifth = session.peerSDP("offer", description("55:55"), true);
  for (const auto *offer : {&third, &fourth, &fifth})
    rig.signaling->push("sdp", offer->toJson());
  settle();
  ASSERT_EQ(rig.signaling->sdps.size(), 3u);
  EXPECT_EQ(session.connection().remoteDescriptions.back().sdp, description("55:55"));
  EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
}

TEST(RestartOffers, TheControllerIgnoresAnAnswerNoOfferAwaits) {
  LiveSession session(SessionRole::Controller, true);
  auto &rig = session.rig;
  session.iceState(IceConnectionState::disconnected);
  ::testing::internal::CaptureStderr();
  // The answer to the first offer arrives again while the restart offer is being made: it answers
  // an offer the restart replaced.
  rig.coordinator->forceICERestart();
  rig.signaling->push("sdp", session.peerSDP("answer", description("A5:5A")).toJson());
  settle();
  ASSERT_EQ(session.restartOffers(), 1);
  EXPECT_TRUE(session.connection().remoteDescriptions.empty());
  // The restart's answer is taken; a second one is not.
  session.push(session.peerSDP("answer", description("B6:6B"), true));
  session.push(session.peerSDP("answer", description("C7:7C"), true));
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(session.connection().remoteDescriptions.size(), 1u);
  EXPECT_EQ(session.connection().remoteDescriptions[0].sdp, description("B6:6B"));
  EXPECT_EQ(rig.eventsOf<event::RemoteDescription>().size(), 1u);
  EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_NE(log.find("ignored an answer that no offer of this computer awaits"), std::string::npos) << log;
}

// Relays only give way to every candidate when they cannot help: the connection gathered no relayed
// candidate (a relay that cannot be reached), or relays only brought no path within the bound of a
// restart made once the other computer was back. A relay that answers keeps carrying the session;
// a session made relay-only stays relay-only. The machine's own switch stands throughout.
TEST(RestartRelayPolicy, RelaysOnlyGiveWayToEveryCandidateOnlyWhenTheyCannotHelp) {
  struct Case {
    const char *name;
    bool madeRelayOnly;
    // Plays the session from its ICE failure (the machine's relay-only restart); each retry's
    // policy is compared with `retries`.
    std::function<void(LiveSession &)> play;
    std::vector<bool> retriesRelayOnly;
    const char *why;  // the retry log line's reason for every candidate, if any
  };
  const double bound = RestartRetryRule::bound.count();
  const Case cases[] = {
      {"a relay that gathers nothing",
       false,
       [&](LiveSession &s) { s.tickAfter(bound); },
       {false},
       "it keeps every candidate: the relay-only connection gathered no relayed candidate"},
      {"... and the next retry of that outage keeps every candidate too",
       false,
       [&](LiveSession &s) {
         s.tickAfter(bound);
         s.gatherRelayedCandidate();
         s.tickAfter(bound);
       },
       {false, false},
       "it keeps every candidate: relays only were given up earlier in this outage"},
      {"a relay that answers: relays only, also once the other computer is back",
       false,
       [&](LiveSession &s) {
         s.gatherRelayedCandidate();
         s.tickAfter(bound);
         s.gatherRelayedCandidate();
         s.presence(false);
         s.presence(true);
       },
       {true, true},
       nullptr},
      {"relays only bring no path once the other computer is back: every candidate at the bound",
       false,
       [&](LiveSession &s) {
         s.gatherRelayedCandidate();
         s.presence(false);
         s.presence(true);
         s.gatherRelayedCandidate();
         s.tickAfter(bound);
       },
       {true, false},
       "it keeps every candidate: relays only brought no path once the other computer was back"},
      {"a session made relay-only stays relay-only",
       true,
       [&](LiveSession &s) {
         s.tickAfter(bound);
         s.presence(false);
         s.presence(true);
         s.tickAfter(bound);
       },
       {true, true, true},
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    LiveSession session(SessionRole::Controller, true, CoordinatorTestRig::testConfig(300, c.madeRelayOnly));
    auto &rig = session.rig;
    // The machine's relay-only restart: at the ICE failure, or (made relay-only, it never switches)
    // the outage's own.
    if (c.madeRelayOnly) {
      session.outageWithTheMachinesRestart();
    } else {
      session.iceState(IceConnectionState::failed);
    }
    ASSERT_EQ(session.restartOffers(), 1);
    ASSERT_TRUE(rig.coordinator->isRelayOnly());
    rig.events.clear();
    ::testing::internal::CaptureStderr();
    c.play(session);
    const std::string log = ::testing::internal::GetCapturedStderr();

    std::vector<bool> policies;
    for (const auto &started : rig.eventsOf<event::ICERestartStarted>())
      policies.push_back(started.relayOnly);
    EXPECT_EQ(policies, c.retriesRelayOnly) << log;
    EXPECT_EQ(session.restartOffers(), 1 + static_cast<int>(c.retriesRelayOnly.size()));
    // The connection the last retry built has the policy it reported.
    EXPECT_EQ(session.connection().initialConfiguration.transportPolicy,
              c.retriesRelayOnly.back() ? IceTransportPolicy::relay : IceTransportPolicy::all);
    EXPECT_EQ(rig.coordinator->isRelayOnly(), c.retriesRelayOnly.back());
    EXPECT_TRUE(rig.probe().machine().relayOnly()) << "the machine's switch stands";
    if (c.why) {
      EXPECT_NE(log.find(c.why), std::string::npos) << log;
      EXPECT_NE(log.find("session: ICE restart with every candidate"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("it keeps every candidate"), std::string::npos) << log;
    }
  }
}

// A dead relay past the outage deadline: the retry goes out with every candidate, the other
// computer answers it, and the session is live again.
TEST(RestartRelayPolicy, ASessionWhoseRelayGathersNothingComesBackOnEveryCandidate) {
  LiveSession session(SessionRole::Controller, true);
  auto &rig = session.rig;
  session.iceState(IceConnectionState::failed);
  session.tickAfter(RestartRetryRule::bound.count());
  ASSERT_EQ(session.restartOffers(), 2);
  ASSERT_FALSE(rig.coordinator->isRelayOnly());
  const auto offer = session.restartOfferPayloads().back();
  const auto tie = SDPOfferTie::read(offer.sdp);
  ASSERT_TRUE(tie);
  session.push(session.peerSDP("answer", SDPOfferTie::with(description("A5:5A"), *tie), true));
  session.iceState(IceConnectionState::connected);
  EXPECT_EQ(rig.coordinator->phase(), SessionPhase::live());
  EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
}

// --- an answer meets its offer ---

// Offer A, then offer B (a second restart); A's answer arrives before, during or after B's own
// answer. A's is never installed, B's is, and the session goes live on B's connection.
TEST(RestartOffers, AnAnswerIsInstalledOnlyForTheOfferItAnswers) {
  enum class Order { before, during, after };
  for (const auto order : {Order::before, Order::during, Order::after}) {
    SCOPED_TRACE(order == Order::before ? "before" : order == Order::during ? "during" : "after");
    LiveSession session(SessionRole::Controller, false);
    auto &rig = session.rig;
    session.iceState(IceConnectionState::disconnected);
    rig.coordinator->forceICERestart();
    settle();
    rig.coordinator->forceICERestart();
    settle();
    const auto offers = session.restartOfferPayloads();
    ASSERT_EQ(offers.size(), 2u);
    const auto tieA = SDPOfferTie::read(offers[0].sdp);
    const auto tieB = SDPOfferTie::read(offers[1].sdp);
    ASSERT_TRUE(tieA && tieB);
    ASSERT_NE(*tieA, *tieB);
    session.expectVerifies(offers[1]);
    const auto answerA = session.peerSDP("answer", SDPOfferTie::with(description("A1:1A"), *tieA), true);
    const auto answerB = session.peerSDP("answer", SDPOfferTie::with(description("B2:2B"), *tieB), true);
    rig.events.clear();

    ::testing::internal::CaptureStderr();
    switch (order) {
      case Order::before:
        session.push(answerA);
        session.push(answerB);
        break;
      case Order::during:
        // A's arrives while B's is being installed (the connection answers a moment later).
        rig.signaling->push("sdp", answerB.toJson());
        rig.signaling->push("sdp", answerA.toJson());
        settle();
        break;
      case Order::after:
        session.push(answerB);
        session.push(answerA);
        break;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();

    // B's connection took B's answer, without the tie line, and nothing else.
    ASSERT_EQ(session.connection().remoteDescriptions.size(), 1u) << log;
    EXPECT_EQ(session.connection().remoteDescriptions[0].sdp, description("B2:2B"));
    EXPECT_EQ(rig.eventsOf<event::RemoteDescription>().size(), 1u);
    EXPECT_NE(log.find("session: ignored an answer"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    session.iceState(IceConnectionState::connected);
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::live());
    EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
    // Every offer the connection made went out with a tie, and none reached the connection itself.
    for (const auto &local : session.connection().localDescriptions)
      EXPECT_EQ(SDPOfferTie::read(local.sdp), std::nullopt);
  }
}

// An answer without a tie (from a peer that copies none) is taken while an offer awaits one, as
// before; a tied answer to the awaited offer likewise.
TEST(RestartOffers, AnAnswerWithoutATieIsTakenWhileAnOfferAwaitsOne) {
  for (const bool tied : {false, true}) {
    SCOPED_TRACE(tied ? "tied" : "without a tie");
    LiveSession session(SessionRole::Controller, false);
    auto &rig = session.rig;
    session.iceState(IceConnectionState::disconnected);
    rig.coordinator->forceICERestart();
    settle();
    const auto offer = session.restartOfferPayloads().back();
    const auto tie = SDPOfferTie::read(offer.sdp);
    ASSERT_TRUE(tie);
    const auto sdp = tied ? SDPOfferTie::with(description("B6:6B"), *tie) : description("B6:6B");
    session.push(session.peerSDP("answer", sdp, true));
    ASSERT_EQ(session.connection().remoteDescriptions.size(), 1u);
    EXPECT_EQ(session.connection().remoteDescriptions[0].sdp, description("B6:6B"));
    session.iceState(IceConnectionState::connected);
    EXPECT_EQ(rig.coordinator->phase(), SessionPhase::live());
  }
}

// The host copies the tie of the offer it answers into its answer; an offer without one gets an
// answer without one. Neither reaches its connection.
TEST(RestartOffers, AHostsAnswerCarriesTheTieOfTheOfferItAnswers) {
  LiveSession session(SessionRole::Host, false);
  auto &rig = session.rig;
  struct Case {
    const char *name;
    std::optional<std::string> tie;
  };
  const Case cases[] = {{"tied", "4242abcd"}, {"without a tie", std::nullopt}, {"tied again", "77"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto sdp = c.tie ? SDPOfferTie::with(description("0F:FE"), *c.tie) : description("0F:FE");
    const auto sent = rig.signaling->sdps.size();
    session.push(session.peerSDP("offer", sdp, true));
    ASSERT_EQ(rig.signaling->sdps.size(), sent + 1);
    const auto &answer = rig.signaling->sdps.back();
    EXPECT_EQ(answer.sdpType, "answer");
    EXPECT_EQ(SDPOfferTie::read(answer.sdp), c.tie);
    session.expectVerifies(answer);
    EXPECT_EQ(session.connection().remoteDescriptions.back().sdp, description("0F:FE"));
    EXPECT_EQ(SDPOfferTie::read(session.connection().localDescriptions.back().sdp), std::nullopt);
  }
  EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
}

// A host whose signalling is down when it answers (it was frozen with the offer in its socket)
// says so as information and keeps no last error; any other failure to answer stays an error.
TEST(RestartOffers, AHostsAnswerThatCannotGoOutForWantOfSignallingIsNoError) {
  for (const bool notConnected : {true, false}) {
    SCOPED_TRACE(notConnected ? "signalling not connected" : "the connection could not answer");
    LiveSession session(SessionRole::Host, false);
    auto &rig = session.rig;
    const auto offer = session.peerSDP("offer", description("0F:FE"), true);
    ::testing::internal::CaptureStderr();
    if (notConnected) {
      rig.signaling->failSends = true;
      session.push(offer);
    } else {
      rig.connections.onCreate = [](platform::FakePeerConnection &connection) {
        connection.offerSdp = description("0F:FE");
        connection.answerSdp = description("A5:5A");
        connection.createError = platform::PeerConnectionError{"no answer today"};
      };
      session.push(offer);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (notConnected) {
      EXPECT_EQ(rig.coordinator->lastError(), std::nullopt);
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
      EXPECT_NE(log.find("session: the answer to a remote offer was not sent: Not connected to Tamberlowen."),
                std::string::npos)
          << log;
    } else {
      EXPECT_NE(rig.coordinator->lastError(), std::nullopt);
      EXPECT_NE(log.find("remote offer failed"), std::string::npos) << log;
    }
  }
}

// --- no retry while this computer's resume is pending ---

// The service refused the resume for a while ("rate_limited"): the resume is pending, not in
// flight, and no restart is carried out again until it has gone out and the machine restarted.
TEST(RestartRetry, NoRetryGoesOutWhileAResumeIsPending) {
  LiveSession session(SessionRole::Controller, false);
  auto &rig = session.rig;
  session.outageWithTheMachinesRestart();
  ASSERT_EQ(session.restartOffers(), 1);
  rig.signaling->loseConnection();
  settle();
  rig.signaling->resumeReplies.script(WireError::protocolError("rate_limited", "slow down", 30));
  rig.signaling->authenticate("111222333", sessionID);
  settle();
  const auto resumes = [&] { return std::ranges::count(rig.signaling->calls, "resume " + sessionID); };
  ASSERT_EQ(resumes(), 1);
  session.ticksFor(25);  // the bound passes twice
  EXPECT_EQ(session.restartOffers(), 1);
  EXPECT_EQ(resumes(), 1);
  ResumeOKPayload reply;
  reply.sessionId = sessionID;
  reply.sessionToken = "token-2";
  reply.peerAttached = true;
  rig.signaling->resumeReplies.script(reply);
  session.ticksFor(6);
  EXPECT_EQ(resumes(), 2);
  EXPECT_EQ(session.restartOffers(), 2) << "the resume's own restart";
  session.ticksFor(RestartRetryRule::bound.count());
  EXPECT_EQ(session.restartOffers(), 3) << "and the retry, a bound after it";
}

}  // namespace
}  // namespace farhand
