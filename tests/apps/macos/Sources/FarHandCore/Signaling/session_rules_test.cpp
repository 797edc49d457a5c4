// The coordinator's small value types: connect failures and their sentences, the session state of
// a phase, the transport errors, whether a session counts as open, and running an action after a
// session ended.
#include <gtest/gtest.h>

#include "FarHandCore/Signaling/AccessCodeExposure.h"
#include "FarHandCore/Signaling/AfterSessionEnds.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/SessionState.h"
#include "FarHandCore/Signaling/SessionTransport.h"
#include "FarHandCore/Signaling/SystemCoordinatorClock.h"
#include "ManualCoordinatorClock.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

using TolvaneCore::SessionPhase;
using Sentences = ConnectFailureSentences;

// Codes with a case of their own drop the service's message ("x"), while a code without one,
// "unavailable", is kept and joined to its message as "code: message". Failures that are not
// service refusals, such as a bad payload or a closed socket, fold into the code "network" and
// keep their own text.
TEST(ConnectFailure, MapsTheServiceCodes) {
  struct Case {
    SignalingFailure error;
    ConnectFailure expected;
  };
  // The wait of "rate_limited" is kept only when positive: 17 stays 17, while 0 and -3 both become
  // 60, so a limited caller is always given a real wait.
  const Case cases[] = {
      {WireError::protocolError("auth_failed", "x"), ConnectFailure::authFailed()},
      {WireError::protocolError("declined", "x"), ConnectFailure::declined()},
      {WireError::protocolError("timeout", "x"), ConnectFailure::noAnswer()},
      {WireError::protocolError("offline", "x"), ConnectFailure::offline()},
      {WireError::protocolError("busy", "x"), ConnectFailure::busy()},
      {WireError::protocolError("unknown_device", "x"), ConnectFailure::unknownDevice()},
      {WireError::protocolError("self_connect", "x"), ConnectFailure::selfConnect()},
      {WireError::protocolError("rate_limited", "x", 0), ConnectFailure::rateLimited(60)},
      {WireError::protocolError("rate_limited", "x", -3), ConnectFailure::rateLimited(60)},
      {WireError::protocolError("rate_limited", "x", 17), ConnectFailure::rateLimited(17)},
      {WireError::protocolError("unavailable", "down for maintenance"),
       ConnectFailure::other("unavailable", "unavailable: down for maintenance")},
      {WireError::badPayload("SessionGrantPayload: missing key"),
       ConnectFailure::other("network", WireError::badPayload("SessionGrantPayload: missing key").description())},
      {SignalingError::socketClosed("closed locally"),
       ConnectFailure::other("network", SignalingError::socketClosed("closed locally").userText())},
  };
  // Printing the expected code names the kind of row that failed; rows sharing a code are told
  // apart by the compared values.
  for (const auto &c : cases)
    EXPECT_EQ(ConnectFailure::from(c.error), c.expected) << c.expected.code();
}

TEST(ConnectFailure, CodesDescriptionsAndSentences) {
  struct Case {
    // One failure yields three independent texts: a stable code, the description it gives itself,
    // and the sentence chosen by ConnectFailureSentences.
    ConnectFailure failure;
    std::string code;
    std::string description;
    std::string sentence;
  };
  // The two texts round the wait differently. From 60 seconds on, the description rounds minutes
  // down and the sentence rounds them up: 61 and 119 give "1 minute" but "2 min", and 120 gives 2
  // in both. Below a minute, 59 is spelled out in the description and becomes "a few seconds" in
  // the sentence.
  const Case cases[] = {
      {ConnectFailure::rateLimited(59), "rate_limited",
       "Too many incorrect access codes. Wait 59 seconds before trying again.",
       "Too many attempts. Try again in a few seconds."},
      {ConnectFailure::rateLimited(60), "rate_limited",
       "Too many incorrect access codes. Wait 1 minute before trying again.", "Too many attempts. Try again in 1 min."},
      {ConnectFailure::rateLimited(61), "rate_limited",
       "Too many incorrect access codes. Wait 1 minute before trying again.", "Too many attempts. Try again in 2 min."},
      {ConnectFailure::rateLimited(119), "rate_limited",
       "Too many incorrect access codes. Wait 1 minute before trying again.", "Too many attempts. Try again in 2 min."},
      {ConnectFailure::rateLimited(120), "rate_limited",
       "Too many incorrect access codes. Wait 2 minutes before trying again.",
       "Too many attempts. Try again in 2 min."},
      {ConnectFailure::other("unavailable", "unavailable: later"), "unavailable", "unavailable: later",
       Sentences::unavailableSentence},
      {ConnectFailure::other("network", "The connection closed."), "network", "The connection closed.",
       "The connection closed."},
      {ConnectFailure::authFailed(), "auth_failed",
       "That access code was not accepted. Check it on the other computer \u2014 codes are case-insensitive but every "
       "character counts.",
       "The access code was not accepted. Check it on the other computer; after several wrong codes it refuses codes "
       "from this computer for a while."},
      {ConnectFailure::busy(), "busy",
       "That computer already has a remote session. Only one at a time is allowed \u2014 end the other session first.",
       Sentences::busySentence},
      {ConnectFailure::declined(), "declined", "The other computer declined the connection.",
       Sentences::declinedSentence},
      {ConnectFailure::noAnswer(), "timeout", "The other computer did not answer in time.",
       Sentences::noAnswerSentence},
      {ConnectFailure::unreachable(), "unreachable", "The two computers could not reach each other over the network.",
       "The two computers could not reach each other over the network. Try again, or check that no firewall blocks "
       "the connection."},
      {ConnectFailure::offline(), "offline",
       "That computer is offline. It has to be awake, running Tamberlowen and connected to the internet.",
       "That computer is offline. It has to be awake, running Tamberlowen and connected to the internet."},
      {ConnectFailure::unknownDevice(), "unknown_device",
       "No computer has that Device ID. Check it on the other computer.",
       "No computer has that Device ID. Check it on the other computer."},
      {ConnectFailure::selfConnect(), "self_connect", "That is this computer's own Device ID.",
       "That is this computer's own Device ID."},
      {ConnectFailure::notConnectedToServer(), "no_server", "Not connected to Tamberlowen yet. Try again in a moment.",
       "Not connected to Tamberlowen yet. Try again in a moment."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.failure.code(), c.code);
    EXPECT_EQ(c.failure.errorDescription(), c.description);
    // For other(), the code decides: "unavailable" replaces the message with a fixed sentence,
    // while "network" lets the message through unchanged.
    EXPECT_EQ(Sentences::sentence(c.failure), c.sentence);
  }
  // Equality covers both parts of other(): first the same code with different messages, then the
  // same message with different codes.
  EXPECT_NE(ConnectFailure::other("network", "a"), ConnectFailure::other("network", "b"));
  EXPECT_NE(ConnectFailure::other("a", "m"), ConnectFailure::other("b", "m"));
}

// Looks a sentence up from a bare code and an optional wait, without a ConnectFailure.
// "rate_limited" needs the wait to form its text, so without one the caller's fallback is
// returned; 600 seconds become 10 min. An unknown code gives the fallback even when a wait is
// present.
TEST(ConnectFailureSentences, ByCodeWithFallback) {
  EXPECT_EQ(Sentences::connectFailureSentence("rate_limited", std::nullopt, "fallback"), "fallback");
  EXPECT_EQ(Sentences::connectFailureSentence("rate_limited", 600, "fallback"),
            "Too many attempts. Try again in 10 min.");
  EXPECT_EQ(Sentences::connectFailureSentence("something_else", 5, "fallback"), "fallback");
  // "account" is appended below the base path, with a single slash whether or not the base already
  // ends in one.
  EXPECT_EQ(Sentences::accountURL(QUrl("https://web.example")), QUrl("https://web.example/account"));
  EXPECT_EQ(Sentences::accountURL(QUrl("https://web.example/base/")), QUrl("https://web.example/base/account"));
}

TEST(SessionState, FollowsThePhase) {
  struct Case {
    SessionPhase phase;
    // Matters for the live phase, whose state carries the ID; the connecting and reconnecting rows
    // pass one that does not appear in the result.
    std::optional<std::string> sessionID;
    SessionState state;
    std::string summary;
    bool active;
  };
  // Live without a session ID still counts as connecting and is not active, so a connected state
  // always has an ID to name. Waiting for consent also shows as connecting. Reconnecting stays
  // active although the link is down. A close by "user_ended" returns to idle, whereas "timeout"
  // becomes a failure that carries its reason.
  const Case cases[] = {
      {SessionPhase::idle(), std::nullopt, SessionState::idle(), "Not connected", false},
      {SessionPhase::connecting(), "s", SessionState::connecting(), "Connecting\u2026", false},
      {SessionPhase::awaitingConsent(), "s", SessionState::connecting(), "Connecting\u2026", false},
      {SessionPhase::live(), "s1", SessionState::connected("s1"), "Connected", true},
      {SessionPhase::live(), std::nullopt, SessionState::connecting(), "Connecting\u2026", false},
      {SessionPhase::reconnecting(), "s", SessionState::reconnecting(), "Reconnecting\u2026", true},
      {SessionPhase::closed("user_ended"), std::nullopt, SessionState::idle(), "Not connected", false},
      {SessionPhase::closed("timeout"), std::nullopt, SessionState::failed("timeout"), "Failed: timeout", false},
  };
  for (const auto &c : cases) {
    const auto state = SessionState::from(c.phase, c.sessionID);
    EXPECT_EQ(state, c.state) << c.summary;
    EXPECT_EQ(state.summary(), c.summary);
    EXPECT_EQ(state.isActive(), c.active);
  }
  // The reason and the session ID take part in equality, so a change of either is seen as a new
  // state.
  EXPECT_NE(SessionState::failed("a"), SessionState::failed("b"));
  EXPECT_NE(SessionState::connected("a"), SessionState::connected("b"));
}

TEST(TransportError, Sentences) {
  EXPECT_EQ(errorDescription(TransportError::invalidDeviceID), "A Device ID is nine digits, for example 482 719 351.");
  EXPECT_EQ(errorDescription(TransportError::invalidAccessCode),
            "An access code is twelve characters, for example R5TD-9HC2-N6JB.");
  // A refusal is described by the ConnectFailure it wraps, so the text matches that failure's own
  // description.
  EXPECT_EQ(errorDescription(ConnectRefusal(ConnectFailure::notConnectedToServer())),
            "Not connected to Tamberlowen yet. Try again in a moment.");
}

TEST(AccessCodeExposure, OpenWhileASessionOrItsCaptureRuns) {
  struct Case {
    std::optional<SessionPhase> phase;
    std::optional<CaptureState> capture;
    bool open;
  };
  // Either side is enough to count as open. A closed session whose capture is still starting is
  // open, and so is an idle phase with a running capture. A failed capture does not count, and two
  // absent values mean not open.
  const Case cases[] = {
      {SessionPhase::connecting(), std::nullopt, true},
      {SessionPhase::awaitingConsent(), CaptureState::idle(), true},
      {SessionPhase::live(), std::nullopt, true},
      {SessionPhase::reconnecting(), std::nullopt, true},
      {SessionPhase::closed("x"), CaptureState::starting(), true},
      {SessionPhase::idle(), CaptureState::running(1, 1, 30), true},
      {SessionPhase::idle(), CaptureState::failed(CaptureFailure::noDisplay()), false},
      {SessionPhase::idle(), CaptureState::idle(), false},
      {std::nullopt, std::nullopt, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AccessCodeExposure::sessionIsOpen(c.phase, c.capture), c.open);
}

// Runs `AfterSessionEnds` with a session that closes after `closesAfterChecks` checks (never when
// negative), advancing the manual clock by each pause.
struct AfterSessionEndsRun {
  // The callbacks capture this and the runner holds a pointer to the member clock, so the object
  // must stay where it was built; a copy or move would leave them pointing at the old one.
  explicit AfterSessionEndsRun(int closesAfterChecks) {
    testing::testApplication();
    runner.sessionIsOpen = [this, closesAfterChecks] {
      steps.push_back("check");
      ++checks;
      // The count is raised before the comparison, so a value of 2 answers open for checks 1 and 2
      // and closed from check 3 on; 0 answers closed at the first check.
      return closesAfterChecks < 0 || checks <= closesAfterChecks;
    };
    runner.endSession = [this] { steps.push_back("end"); };
    runner.forceStop = [this] { steps.push_back("force"); };
    // The failure is read when the action runs, so a test may set it after construction. The
    // captures of a coroutine lambda live in the closure, not in the coroutine, so runner.then has
    // to outlive the task.
    runner.then = [this]() -> QCoro::Task<std::optional<std::string>> {
      steps.push_back("then");
      co_return failure;
    };
    runner.clock = &clock;
  }
  // Drives the task to its end by alternating between the event loop and the manual clock, and
  // returns what the action returned.
  std::optional<std::string> run() {
    // The outer optional tells whether the task has finished; the inner one is the action's
    // result, where nullopt means no failure.
    auto out = std::make_shared<std::optional<std::optional<std::string>>>();
    testing::storeResult(runner.run(), out);
    // At most 200 rounds of 0.05 s make 10 s of manual time, well beyond the 3 s grace period, so
    // a task that hangs ends in a failed expectation instead of an endless loop.
    for (int round = 0; round < 200 && !out->has_value(); ++round) {
      // Settling comes before the advance so that the runner can reach its next pause before the
      // clock moves.
      testing::settle();
      clock.advance(TolvaneCore::CoreSeconds(0.05));
    }
    testing::settle();
    EXPECT_TRUE(out->has_value());
    return out->value_or(std::nullopt);
  }
  // Declared before the runner, so it is destroyed after the runner that points to it.
  testing::ManualCoordinatorClock clock;
  AfterSessionEnds runner;
  std::vector<std::string> steps;
  int checks = 0;
  std::optional<std::string> failure;
};

TEST(AfterSessionEnds, NoSessionRunsTheActionAtOnce) {
  AfterSessionEndsRun run(0);
  EXPECT_EQ(run.run(), std::nullopt);
  EXPECT_EQ(run.steps, (std::vector<std::string>{"check", "then"}));
}

TEST(AfterSessionEnds, ASessionClosingDuringTheFirstPauseIsNotForced) {
  // Checks 1 and 2 find the session open, one before the end and one right after it. Check 3,
  // after the first pause, finds it closed, so the action follows without "force".
  AfterSessionEndsRun run(2);
  run.run();
  EXPECT_EQ(run.steps, (std::vector<std::string>{"check", "end", "check", "check", "then"}));
}

TEST(AfterSessionEnds, ASessionThatNeverClosesIsForcedAfterTheGracePeriod) {
  AfterSessionEndsRun run(-1);
  run.failure = "could not refresh";
  EXPECT_EQ(run.run(), std::optional<std::string>("could not refresh"));
  // Stops the test here if steps are missing, since the index and the end() - 2 below would
  // otherwise reach outside the vector.
  ASSERT_GE(run.steps.size(), 4u);
  EXPECT_EQ(run.steps[1], "end");
  EXPECT_EQ(std::vector<std::string>(run.steps.end() - 2, run.steps.end()),
            (std::vector<std::string>{"force", "then"}));
  // One check before the end, then one at once and one per 0.05 s until 3 s have passed (the last
  // may fall just before or at the deadline).
  EXPECT_GE(run.checks, 1 + 61);
  // 3 s in pauses of 0.05 s are 60 checks, plus the one made at once: 61. The upper bound leaves
  // room for one more at the deadline.
  EXPECT_LE(run.checks, 1 + 62);
}

// A sleep yields true when its time has passed and false when it was cut short, by its
// cancellation or by the destruction of the clock.
TEST(SystemCoordinatorClock, SleepsEndByTimeByCancellationOrWithTheClock) {
  using namespace std::chrono_literals;
  testing::testApplication();
  // Held by pointer so that the clock can be destroyed while a sleep is still pending.
  auto clock = std::make_unique<SystemCoordinatorClock>();
  auto elapsed = std::make_shared<std::optional<bool>>();
  auto cancelled = std::make_shared<std::optional<bool>>();
  auto orphaned = std::make_shared<std::optional<bool>>();
  auto alreadyCancelled = std::make_shared<std::optional<bool>>();
  const auto cancellation = TaskCancellation::make();
  testing::storeResult(clock->sleep(1ms), elapsed);
  // An hour cannot pass within the 10 s waits below, so this sleep and the next can finish only by
  // being cut short.
  testing::storeResult(clock->sleep(1h, cancellation), cancelled);
  testing::storeResult(clock->sleep(1h), orphaned);
  cancellation->cancel();
  // Never from inside cancel(): the waiting task resumes from the event loop.
  EXPECT_FALSE(cancelled->has_value());
  // A token cancelled beforehand wins even over a sleep of 1 ms, which therefore yields false.
  testing::storeResult(clock->sleep(1ms, cancellation), alreadyCancelled);
  // Both must finish before the clock is destroyed: otherwise its destruction could cut the 1 ms
  // sleep short, or be what ended the cancelled one.
  ASSERT_TRUE(testing::runUntil([&] { return elapsed->has_value() && cancelled->has_value(); }, 10s));
  clock.reset();
  ASSERT_TRUE(testing::runUntil([&] { return orphaned->has_value() && alreadyCancelled->has_value(); }, 10s));
  EXPECT_EQ(*elapsed, true);
  EXPECT_EQ(*cancelled, false);
  EXPECT_EQ(*orphaned, false);
  EXPECT_EQ(*alreadyCancelled, false);
}

TEST(CoordinatorEvent, NamesEveryCaseAndKeepsHelloCredentialsOut) {
  HelloOKPayload hello;
  hello.deviceId = "123456789";
  hello.iceServers = {ICEServerSpec{{"turn:relay.example"}, "user", "secret-credential", {}}};
  const auto described = describe(CoordinatorEvent(coordinator_event::Authenticated{hello}));
  EXPECT_EQ(described.at("event"), "authenticated");
  // Searches the whole serialized text, so the credential would be found at any depth, not just in
  // an expected field.
  EXPECT_EQ(described.dump().find("secret-credential"), std::string::npos);
  EXPECT_EQ(eventName(CoordinatorEvent(coordinator_event::AwaitingPeerAcceptance{})), "awaitingPeerAcceptance");
  EXPECT_EQ(eventName(CoordinatorEvent(coordinator_event::ServiceError{})), "serviceError");
  // Pins the number of alternatives, so adding or removing an event fails here and draws attention
  // to its name and description.
  EXPECT_EQ(std::variant_size_v<CoordinatorEvent>, 32u);
}

}  // namespace
}  // namespace farhand
