/*
 * Checks how the role, the online flag and the session phase select a stay-awake state, and which
 * assertions are taken or given back as that state changes. The mapping is tested on its own
 * first. The other tests drive a StayAwake over a recording backend in two stages: update() issues
 * the requests, and settle() delivers the answers, which is when a grant or a refusal is logged.
 * Backend calls land in a shared journal and log lines on stderr, and both are mostly compared as
 * exact text. Assertions and activity declarations draw identifiers from one rising sequence, so
 * expected numbers depend on call order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Power/StayAwake.h"
#include "RecordingPowerBackend.h"

using farhand::AppRole;
using farhand::StayAwake;
using farhand::StayAwakeAssertion;
using farhand::StayAwakeState;
using farhand::platform::PowerAssertionType;
using farhand::platform::PowerFailure;
using farhand::platform::RecordingPowerBackend;
using Phase = TolvaneCore::SessionPhase;
using Journal = std::vector<std::string>;

namespace {

// Journal lines as they look once withoutIdentifiers() has cut the " -> N" tail. A test that reads
// the raw journal has to append the tail itself.
const std::string createDisplay = "create PreventUserIdleDisplaySleep \"Tamberlowen\"";
const std::string createSystem = "create PreventUserIdleSystemSleep \"Tamberlowen\"";

struct StateCase {
  AppRole role;
  bool online;
  std::optional<Phase> phase;
  StayAwakeState expected;
};

// Connecting, awaiting consent, live and reconnecting all select session, whatever the role and
// the online flag. With an idle, closed or absent phase, only a host that is online gets
// reachableHost, and the other combinations are idle.
TEST(StayAwakeState, FollowsTheSessionFirstThenAReachableHost) {
  const std::vector<StateCase> cases = {
      {AppRole::host, false, Phase::connecting(), StayAwakeState::session},
      {AppRole::controller, false, Phase::awaitingConsent(), StayAwakeState::session},
      {AppRole::controller, true, Phase::live(), StayAwakeState::session},
      {AppRole::host, true, Phase::reconnecting(), StayAwakeState::session},
      {AppRole::host, true, Phase::idle(), StayAwakeState::reachableHost},
      {AppRole::host, true, Phase::closed("user_ended"), StayAwakeState::reachableHost},
      {AppRole::host, true, std::nullopt, StayAwakeState::reachableHost},
      {AppRole::host, false, Phase::idle(), StayAwakeState::idle},
      {AppRole::host, false, std::nullopt, StayAwakeState::idle},
      {AppRole::controller, true, Phase::idle(), StayAwakeState::idle},
      {AppRole::controller, true, Phase::closed("peer_auth_failed"), StayAwakeState::idle},
      {AppRole::controller, true, std::nullopt, StayAwakeState::idle},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(farhand::stayAwakeState(c.role, c.online, c.phase), c.expected)
        << rawValue(c.role) << " online=" << c.online << " phase=" << (c.phase ? c.phase->summary() : "none");
  }
}

// Walks the full lists of values, so one added to a list is covered without touching this test.
// The lookup is case-sensitive: "Session" gives nothing.
TEST(StayAwakeState, RawValuesRoundTripAndUnknownTextGivesNothing) {
  for (StayAwakeState state : farhand::allStayAwakeStates) {
    EXPECT_EQ(farhand::stayAwakeStateFromRawValue(rawValue(state)), state);
  }
  for (StayAwakeAssertion assertion : farhand::allStayAwakeAssertions) {
    EXPECT_EQ(farhand::stayAwakeAssertionFromRawValue(rawValue(assertion)), assertion);
  }
  EXPECT_EQ(farhand::stayAwakeStateFromRawValue("Session"), std::nullopt);
  EXPECT_EQ(farhand::stayAwakeAssertionFromRawValue("sleep"), std::nullopt);
}

// A StayAwake over a recording backend, with the journal and log of each step.
class StayAwakeTest : public testing::Test {
 protected:
  // The raw pointer and the journal have to be taken before the move, because afterwards the
  // backend belongs to StayAwake and is reachable only through them.
  StayAwakeTest() {
    auto owned = std::make_unique<RecordingPowerBackend>();
    backend = owned.get();
    journal = backend->journal();
    stayAwake.emplace(std::move(owned));
  }

  // Runs one update and lets the backend answer; answers the journal lines it added, without
  // their identifiers, and the log lines written meanwhile.
  std::pair<Journal, std::string> step(AppRole role, bool online, std::optional<Phase> phase) {
    // The journal keeps growing through a test, so its length before the update marks where this
    // step's lines begin. GoogleTest permits one stderr capture at a time, so step() must not be
    // called while a test has its own capture open.
    const std::size_t before = journal->size();
    testing::internal::CaptureStderr();
    stayAwake->update(role, online, phase);
    backend->settle();
    std::string log = testing::internal::GetCapturedStderr();
    return {withoutIdentifiers(Journal(journal->begin() + static_cast<std::ptrdiff_t>(before), journal->end())),
            std::move(log)};
  }

  // Takes the lines by value, leaving the journal itself untouched. For example, "release 2"
  // becomes "release", and a create line loses everything from " -> " on. Declare lines keep their
  // numbers, because tests check how one declaration refers to the previous one.
  static Journal withoutIdentifiers(Journal lines) {
    for (auto &line : lines) {
      if (line.starts_with("create ")) line = line.substr(0, line.find(" -> "));
      if (line.starts_with("release ")) line = "release";
    }
    return lines;
  }

  // Not owned: it points into the backend held by stayAwake and is valid only as long as that
  // object lives.
  RecordingPowerBackend *backend = nullptr;
  // Shared with the backend, so the lines can still be read after the backend is gone.
  std::shared_ptr<Journal> journal;
  std::optional<StayAwake> stayAwake;
};

// Construction alone requests nothing, so the first backend call comes from an update that changes
// the state.
TEST_F(StayAwakeTest, StartsIdleWithoutCallingTheSystem) {
  EXPECT_EQ(stayAwake->state(), StayAwakeState::idle);
  EXPECT_TRUE(stayAwake->heldAssertions().empty());
  EXPECT_TRUE(journal->empty());
}

TEST_F(StayAwakeTest, OnlineHostHoldsOneSystemSleepAssertionAndRepeatsChangeNothing) {
  auto [calls, log] = step(AppRole::host, true, Phase::idle());
  EXPECT_EQ(calls, Journal{createSystem});
  EXPECT_EQ(log, "[fh] INFO power: holding idleSystemSleep as \"Tamberlowen\"\n");
  EXPECT_EQ(stayAwake->state(), StayAwakeState::reachableHost);
  EXPECT_EQ(stayAwake->heldAssertions(), std::set{StayAwakeAssertion::idleSystemSleep});

  // The phase goes from idle to absent, yet both map to reachableHost. It is the resulting state
  // that is compared, not the inputs, so nothing is released or requested again.
  auto [again, againLog] = step(AppRole::host, true, std::nullopt);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(againLog, "");
}

// Differs from the online host case only in the role, which shows that being online matters for
// hosts alone.
TEST_F(StayAwakeTest, OnlineControllerWithoutSessionHoldsNothing) {
  auto [calls, log] = step(AppRole::controller, true, Phase::idle());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(log, "");
  EXPECT_EQ(stayAwake->state(), StayAwakeState::idle);
}

// The host is offline here, so the session phase alone is what makes it take both assertions.
TEST_F(StayAwakeTest, HostEnteringASessionHoldsDisplayThenSystemAndDeclaresActivityOnce) {
  auto [calls, log] = step(AppRole::host, false, Phase::connecting());
  // Display gets identifier 1, system 2 and the declaration 3. The 0 stands for no earlier
  // declaration.
  EXPECT_EQ(calls, (Journal{createDisplay, createSystem, "declare \"Tamberlowen\" after 0 -> 3"}));
  EXPECT_EQ(log,
            "[fh] INFO power: holding displaySleep as \"Tamberlowen\"\n"
            "[fh] INFO power: holding idleSystemSleep as \"Tamberlowen\"\n"
            "[fh] INFO power: declared local user activity so the display comes back\n");
  EXPECT_EQ(stayAwake->heldAssertions(),
            (std::set{StayAwakeAssertion::idleSystemSleep, StayAwakeAssertion::displaySleep}));

  // Moving between phases of one session, and coming online meanwhile, leaves the state at
  // session. The user activity is therefore not declared a second time.
  for (const Phase &phase : {Phase::awaitingConsent(), Phase::live(), Phase::reconnecting()}) {
    auto [more, moreLog] = step(AppRole::host, true, phase);
    EXPECT_TRUE(more.empty()) << phase.summary();
    EXPECT_EQ(moreLog, "");
  }
}

// Takes the same two assertions as a host in a session; the activity declaration belongs to the
// host role only.
TEST_F(StayAwakeTest, ControllerSessionHoldsBothAndDeclaresNoActivity) {
  auto [calls, log] = step(AppRole::controller, true, Phase::connecting());
  EXPECT_EQ(calls, (Journal{createDisplay, createSystem}));
  EXPECT_EQ(stayAwake->state(), StayAwakeState::session);
}

// A state change gives back what is held and then takes the full set of the new state, even where
// the two overlap. System sleep was 1, so the new display is 2, system 3 and the declaration 4.
TEST_F(StayAwakeTest, ReachableHostEnteringASessionReleasesAndRetakesSystemSleepAfterDisplay) {
  step(AppRole::host, true, Phase::idle());
  auto [calls, log] = step(AppRole::host, true, Phase::connecting());
  EXPECT_EQ(calls, (Journal{"release", createDisplay, createSystem, "declare \"Tamberlowen\" after 0 -> 4"}));
  EXPECT_EQ(log,
            "[fh] INFO power: released idleSystemSleep\n"
            "[fh] INFO power: holding displaySleep as \"Tamberlowen\"\n"
            "[fh] INFO power: holding idleSystemSleep as \"Tamberlowen\"\n"
            "[fh] INFO power: declared local user activity so the display comes back\n");
}

struct EndCase {
  AppRole role;
  bool online;
  Journal calls;
  StayAwakeState state;
};

// Going back to reachableHost follows the same rule: both session assertions are released and
// system sleep is requested afresh instead of being kept.
TEST_F(StayAwakeTest, EndingASessionKeepsOnlyWhatAnOnlineHostNeeds) {
  const std::vector<EndCase> cases = {
      {AppRole::host, true, {"release", "release", createSystem}, StayAwakeState::reachableHost},
      {AppRole::host, false, {"release", "release"}, StayAwakeState::idle},
      {AppRole::controller, true, {"release", "release"}, StayAwakeState::idle},
  };
  for (const auto &c : cases) {
    step(c.role, c.online, Phase::live());
    auto [calls, log] = step(c.role, c.online, Phase::closed("user_ended"));
    EXPECT_EQ(calls, c.calls) << rawValue(c.role) << " online=" << c.online;
    EXPECT_EQ(stayAwake->state(), c.state);
    EXPECT_EQ(stayAwake->heldAssertions(), farhand::assertions(c.state));
    // Compares against the backend's own count as well, so an assertion that StayAwake forgot
    // without releasing would show up here.
    EXPECT_EQ(backend->held().size(), farhand::assertions(c.state).size());
    // All cases share one StayAwake. This returns it to idle, so that the next case enters its
    // session from a clean start with nothing held.
    step(AppRole::controller, false, std::nullopt);
  }
}

// One refusal does not stop the other request: system sleep is still granted. The refused create
// appears in the journal because the backend records the attempt.
TEST_F(StayAwakeTest, RefusedAssertionIsLoggedLeftOutAndNotRetriedUntilTheStateChanges) {
  backend->refuse(PowerAssertionType::preventUserIdleDisplaySleep,
                  {PowerFailure::Kind::serviceAbsent, "org.freedesktop.ScreenSaver is not on the session bus"});
  auto [calls, log] = step(AppRole::controller, true, Phase::connecting());
  EXPECT_EQ(calls, (Journal{createDisplay, createSystem}));
  EXPECT_EQ(log,
            "[fh] ERROR power: could not hold displaySleep (org.freedesktop.ScreenSaver is not on the session bus)\n"
            "[fh] INFO power: holding idleSystemSleep as \"Tamberlowen\"\n");
  EXPECT_EQ(stayAwake->heldAssertions(), std::set{StayAwakeAssertion::idleSystemSleep});

  // Although the backend would now grant it, connecting to live stays within session, so no new
  // attempt is made. Leaving the session then yields one release, as display sleep was never held.
  backend->allow(PowerAssertionType::preventUserIdleDisplaySleep);
  EXPECT_TRUE(step(AppRole::controller, true, Phase::live()).first.empty());
  auto [leaving, leavingLog] = step(AppRole::controller, true, Phase::idle());
  EXPECT_EQ(leaving, Journal{"release"});
  EXPECT_EQ(leavingLog, "[fh] INFO power: released idleSystemSleep\n");
}

// keepsSystemAwake() says only what the system granted: not while the lock is asked for, not after
// a refusal, and it reports each change once.
TEST_F(StayAwakeTest, KeepsSystemAwakeFollowsTheGrantNotTheRequest) {
  int reports = 0;
  stayAwake->setKeepsSystemAwakeChanged([&] { ++reports; });
  // Uses its own capture instead of step(), because the point between update() and settle() has to
  // be observed.
  testing::internal::CaptureStderr();
  stayAwake->update(AppRole::host, true, std::nullopt);
  EXPECT_FALSE(stayAwake->keepsSystemAwake()) << "asked for, not yet granted";
  EXPECT_EQ(reports, 0);
  backend->settle();
  EXPECT_TRUE(stayAwake->keepsSystemAwake());
  EXPECT_EQ(reports, 1);
  // Giving up the lock takes effect within update(), without waiting for settle(), and counts as
  // the second report.
  stayAwake->update(AppRole::host, false, std::nullopt);
  EXPECT_FALSE(stayAwake->keepsSystemAwake());
  EXPECT_EQ(reports, 2);

  backend->refuse(PowerAssertionType::preventUserIdleSystemSleep,
                  {PowerFailure::Kind::serviceAbsent, "org.freedesktop.login1 is not on the system bus"});
  stayAwake->update(AppRole::host, true, std::nullopt);
  backend->settle();
  (void)testing::internal::GetCapturedStderr();  // ends the capture; the text is not the point here
  EXPECT_FALSE(stayAwake->keepsSystemAwake()) << "a refused lock is never reported as held";
  // Still 2: a request that ends in refusal never changed the value, so there is nothing to
  // report.
  EXPECT_EQ(reports, 2);
}

// The attempt is journaled with identifier 3 even though it is refused. Only the end of the log is
// compared, since the lines for the two assertions come before it.
TEST_F(StayAwakeTest, RefusedUserActivityIsLogged) {
  backend->refuseUserActivity({PowerFailure::Kind::noReply, "org.freedesktop.ScreenSaver did not answer in time"});
  auto [calls, log] = step(AppRole::host, true, Phase::connecting());
  EXPECT_EQ(calls.back(), "declare \"Tamberlowen\" after 0 -> 3");
  EXPECT_TRUE(log.ends_with(
      "[fh] ERROR power: could not declare user activity (org.freedesktop.ScreenSaver did not answer in time)\n"))
      << log;
}

TEST_F(StayAwakeTest, EachDeclarationHandsBackTheIdentifierOfThePreviousOne) {
  step(AppRole::host, true, Phase::connecting());
  step(AppRole::host, true, Phase::closed("user_ended"));
  auto [calls, log] = step(AppRole::host, true, Phase::connecting());
  // The first session uses 1 and 2 for assertions and 3 for the declaration. Closing it takes
  // system sleep as 4, the next session takes 5 and 6, and the new declaration becomes 7 while
  // passing back 3.
  EXPECT_EQ(calls.back(), "declare \"Tamberlowen\" after 3 -> 7");
}

// A request already has its identifier before it is answered, so it can be withdrawn with a plain
// release of 1. Settling afterwards must not bring it back or log a grant.
TEST_F(StayAwakeTest, ChangeBeforeTheSystemAnswersWithdrawsTheRequestWithoutLogging) {
  testing::internal::CaptureStderr();
  stayAwake->update(AppRole::host, true, Phase::idle());
  stayAwake->update(AppRole::host, false, Phase::idle());
  backend->settle();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(*journal, (Journal{createSystem + " -> 1", "release 1"}));
  EXPECT_TRUE(stayAwake->heldAssertions().empty());
  EXPECT_TRUE(backend->held().empty());
}

// Because the state is kept, repeating the same inputs does not take the lock again. Only the move
// to session does, with three calls: display, system and the declaration. No release precedes
// them, since nothing is held.
TEST_F(StayAwakeTest, ReleaseAllKeepsTheStateAndTheNextChangeTakesAssertionsAgain) {
  step(AppRole::host, true, Phase::idle());
  testing::internal::CaptureStderr();
  stayAwake->releaseAll();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[fh] INFO power: released idleSystemSleep\n");
  EXPECT_EQ(stayAwake->state(), StayAwakeState::reachableHost);
  EXPECT_TRUE(stayAwake->heldAssertions().empty());
  EXPECT_TRUE(step(AppRole::host, true, Phase::idle()).first.empty());
  EXPECT_EQ(step(AppRole::host, true, Phase::live()).first.size(), 3u);
}

// Destroying StayAwake also destroys the backend it owns, so the backend reference must not be
// used after reset(). The journal pointer keeps the lines alive, including the final "destroyed".
TEST(StayAwakeEndOfLife, GivesBackHeldAndRequestedAssertionsSilently) {
  struct Case {
    bool answered;
    Journal ending;
  };
  // A live controller session: display sleep is 1, system sleep 2; requests are withdrawn in the
  // order of the assertions, system sleep first.
  for (const Case &c :
       {Case{true, {"release 2", "release 1", "destroyed"}}, Case{false, {"release 2", "release 1", "destroyed"}}}) {
    auto owned = std::make_unique<RecordingPowerBackend>();
    RecordingPowerBackend &backend = *owned;
    const auto journal = backend.journal();
    auto stayAwake = std::make_unique<StayAwake>(std::move(owned));
    testing::internal::CaptureStderr();
    stayAwake->update(AppRole::controller, true, Phase::live());
    if (c.answered) backend.settle();
    const std::size_t before = journal->size();
    // Closes the first capture, so that the second one holds only what destruction writes, which
    // must be nothing.
    const std::string beforeLog = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    stayAwake.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "answered=" << c.answered;
    EXPECT_EQ(Journal(journal->begin() + static_cast<std::ptrdiff_t>(before), journal->end()), c.ending)
        << "answered=" << c.answered;
    // Grants are logged when answered, so the log before destruction is empty exactly in the
    // unanswered case.
    EXPECT_EQ(beforeLog.empty(), !c.answered);
  }
}

}  // namespace
