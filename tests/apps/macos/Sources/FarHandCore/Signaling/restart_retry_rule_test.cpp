// The rule that carries a controller's ICE restart out again, as a table of what the coordinator
// told it and what it answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FarHandCore/Signaling/RestartRetryRule.h"

namespace farhand {
namespace {

using Decision = RestartRetryRule::Decision;
using TolvaneCore::CoreDate;
using TolvaneCore::CoreSeconds;

// A fixed moment. The rule is handed the time as an argument, so the tests need neither a clock
// nor a wait.
const CoreDate start{CoreSeconds(1.7e9)};
CoreDate at(double seconds) { return start + CoreSeconds(seconds); }

// The session facts under which a restart may be due. With them fixed, a row's answer depends on
// what the rule was told and on the time; the rows about the session itself change one of these
// facts.
constexpr RestartRetryRule::Session reconnecting{
    .controller = true, .reconnecting = true, .signalingReady = true, .offerUnderWay = false};

TEST(RestartRetryRule, AnswersWhetherARestartIsDueNow) {
  struct Case {
    const char *name;
    RestartRetryRule::Session session;
    // What the coordinator told the rule, from a fresh one.
    std::function<void(RestartRetryRule &)> told;
    double now;  // seconds after start
    Decision expected;
  };
  // Puts the restart at second 0, so a row's `now` is also the time since the restart.
  const auto restartedAtStart = [](RestartRetryRule &rule) { rule.restarted(start); };
  // The bound is 10 seconds and inclusive: 9.999 gives none, 10 gives boundPassed. The rows that
  // expect none at 20 or 30 seconds are well past it, so their answer comes from the fact they
  // change and not from the time.
  const Case cases[] = {
      {"no restart yet", reconnecting, [](RestartRetryRule &) {}, 60, Decision::none},
      {"within the bound", reconnecting, restartedAtStart, 9.999, Decision::none},
      {"the bound passed", reconnecting, restartedAtStart, 10, Decision::boundPassed},
      {"a host",
       {.controller = false, .reconnecting = true, .signalingReady = true},
       restartedAtStart,
       20,
       Decision::none},
      {"not reconnecting (live, closed)",
       {.controller = true, .reconnecting = false, .signalingReady = true},
       restartedAtStart,
       20,
       Decision::none},
      {"signalling down or a resume in flight",
       {.controller = true, .reconnecting = true, .signalingReady = false},
       restartedAtStart,
       20,
       Decision::none},
      {"an offer under way",
       {.controller = true, .reconnecting = true, .signalingReady = true, .offerUnderWay = true},
       restartedAtStart,
       20,
       Decision::none},
      {"a path came up", reconnecting,
       [](RestartRetryRule &rule) {
         // The end of the outage forgets the restart, so 20 seconds later there is nothing to
         // carry out again.
         rule.restarted(start);
         rule.outageOver();
       },
       20, Decision::none},
      {"presence offline: not even past the bound", reconnecting,
       [](RestartRetryRule &rule) {
         // While the other computer is known to be offline a restart could not be answered, so
         // even three times the bound gives none.
         rule.restarted(start);
         rule.presence(PresenceState::offline);
       },
       30, Decision::none},
      {"away then back: at once", reconnecting,
       [](RestartRetryRule &rule) {
         // The return counts because it follows an absence, and it does not wait for the bound:
         // half a second after the restart the answer is peerBack.
         rule.restarted(start);
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::online);
       },
       0.5, Decision::peerBack},
      {"offline when the restart began, then back", reconnecting,
       [](RestartRetryRule &rule) {
         // The absence outlives restarted(): the restart went out while nobody was there, so the
         // return that follows makes another one due.
         rule.presence(PresenceState::offline);
         rule.restarted(start);
         rule.presence(PresenceState::online);
       },
       0.5, Decision::peerBack},
      {"gone and back before the restart: nothing at once", reconnecting,
       [](RestartRetryRule &rule) {
         // Here the return came first, so the restart already went out to a computer that was
         // present, and restarted() leaves no return pending.
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::online);
         rule.restarted(start);
       },
       0.5, Decision::none},
      {"\"peer_offline\" then presence online", reconnecting,
       [](RestartRetryRule &rule) {
         // A detached peer counts as gone just as an offline one does, so the online report after
         // it is a return.
         rule.restarted(start);
         rule.peerDetached();
         rule.presence(PresenceState::online);
       },
       0.5, Decision::peerBack},
      {"\"peer_offline\" after presence online: not at once", reconnecting,
       [](RestartRetryRule &rule) {
         // The online report is older than the detachment, so it is no sign of a return. Something
         // newer has to arrive before peerBack is given.
         rule.presence(PresenceState::online);
         rule.restarted(start);
         rule.peerDetached();
       },
       0.5, Decision::none},
      {"\"peer_offline\" after presence online: at the bound", reconnecting,
       [](RestartRetryRule &rule) {
         // The same messages, read at the bound. Detachment alone does not hold the retry back as
         // presence offline does: 10 seconds after the restart it is due.
         rule.presence(PresenceState::online);
         rule.restarted(start);
         rule.peerDetached();
       },
       10, Decision::boundPassed},
      {"\"peer_state\" detached then attached", reconnecting,
       [](RestartRetryRule &rule) {
         // An attached report does the work of presence online after a detachment.
         rule.restarted(start);
         rule.peerDetached();
         rule.peerAttached();
       },
       0.5, Decision::peerBack},
      {"back, then a new restart: nothing at once", reconnecting,
       [](RestartRetryRule &rule) {
         // The restart at 0.5 uses up the pending return and starts the bound again, so at second
         // 1 just half a second has passed and nothing is due.
         rule.restarted(start);
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::online);
         rule.restarted(at(0.5));
       },
       1, Decision::none},
      {"presence unknown (signalling lost) no longer holds it back", reconnecting,
       [](RestartRetryRule &rule) {
         // Unknown lifts the hold that offline put on the retry, but it is not taken for a return:
         // the answer at second 10 is boundPassed and not peerBack.
         rule.restarted(start);
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::unknown);
       },
       10, Decision::boundPassed},
      {"gone again after it was back", reconnecting,
       [](RestartRetryRule &rule) {
         // The last report wins: the second absence cancels the pending return and holds back the
         // bound as well.
         rule.restarted(start);
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::online);
         rule.presence(PresenceState::offline);
       },
       20, Decision::none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RestartRetryRule rule;
    c.told(rule);
    EXPECT_EQ(rule.decide(c.session, at(c.now)), c.expected);
  }
  EXPECT_EQ(describe(Decision::peerBack), "the other computer is back");
  EXPECT_EQ(describe(Decision::boundPassed), "no path within the bound");
}

// The relay policy of each retry, in the order the coordinator asks: the retries of one outage,
// each with what the connection looked like then; a later outage starts afresh.
TEST(RestartRetryRule, ARetryKeepsEveryCandidateOnlyWhenRelaysCannotHelp) {
  using Fallback = RestartRetryRule::Fallback;
  using Paths = RestartRetryRule::Paths;
  // One retry: why it is made, what the connection looked like then, and the policy expected. The
  // first value of the policy is true for relays only; a Fallback says why a retry went over to
  // every candidate.
  struct Step {
    Decision decision;
    Paths paths;
    // Told to the rule before this retry (after the previous one).
    std::function<void(RestartRetryRule &)> before;
    RestartRetryRule::Policy expected;
  };
  const Paths everyCandidateWanted{.machineRelayOnly = false};
  const Paths relaysGathered{.machineRelayOnly = true, .relaysGatheredNothing = false};
  const Paths relaysGatheredNothing{.machineRelayOnly = true, .relaysGatheredNothing = true};
  // relaysGatheredNothing is set here too, so the rows that use this value show that
  // startedRelayOnly outweighs it: a session made relay-only does not fall back.
  const Paths madeRelayOnly{.machineRelayOnly = true, .startedRelayOnly = true, .relaysGatheredNothing = true};
  const auto nothing = [](RestartRetryRule &) {};
  // An absence and a return, as the rule sees them before a retry that is made because the other
  // computer came back.
  const auto goneAndBack = [](RestartRetryRule &rule) {
    rule.presence(PresenceState::offline);
    rule.presence(PresenceState::online);
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
  // The steps of a case share one rule, so a later step can depend on an earlier one. In the third
  // case the second retry reports that relays did gather, yet it still keeps every candidate,
  // because the first retry of the outage had already fallen back.
  const Case cases[] = {
      {"the machine wants every candidate", {{Decision::boundPassed, everyCandidateWanted, nothing, {false}}}},
      {"relays gathered: relays only, also when the other computer is back",
       {{Decision::boundPassed, relaysGathered, nothing, {true}},
        {Decision::peerBack, relaysGathered, goneAndBack, {true}}}},
      {"a relay-only connection that gathered no relayed candidate: every candidate, for the rest of the outage",
       {{Decision::boundPassed, relaysGatheredNothing, nothing, {false, Fallback::relaysGatheredNothing}},
        {Decision::boundPassed, relaysGathered, nothing, {false, Fallback::earlierInThisOutage}},
        {Decision::peerBack, relaysGathered, goneAndBack, {false, Fallback::earlierInThisOutage}}}},
      {"no path within the bound of a restart made once the other computer was back: every candidate",
       {{Decision::peerBack, relaysGathered, goneAndBack, {true}},
        {Decision::boundPassed, relaysGathered, nothing, {false, Fallback::noPathOnceBack}}}},
      {"the bound passing without the other computer having gone changes nothing",
       {{Decision::boundPassed, relaysGathered, nothing, {true}},
        {Decision::boundPassed, relaysGathered, nothing, {true}}}},
      {"a session made relay-only stays so",
       {{Decision::boundPassed, madeRelayOnly, nothing, {true}},
        {Decision::peerBack, madeRelayOnly, goneAndBack, {true}},
        {Decision::boundPassed, madeRelayOnly, nothing, {true}}}},
      {"the next outage starts over",
       {{Decision::boundPassed, relaysGatheredNothing, nothing, {false, Fallback::relaysGatheredNothing}},
        {Decision::boundPassed, relaysGathered, [](RestartRetryRule &rule) { rule.outageOver(); }, {true}}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RestartRetryRule rule;
    double now = 0;
    // The restart that opens the outage; the steps are the retries that follow it.
    rule.restarted(at(now));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("retry " + std::to_string(i + 1));
      const auto &step = c.steps[i];
      step.before(rule);
      // outageOver() has cleared the last restart, so the new outage needs one of its own before a
      // retry can be judged.
      if (!rule.lastRestart()) rule.restarted(at(now));  // a new outage's own restart
      // The policy is asked before the retry is recorded below, so the rule still sees the state
      // that the previous restart left. That is how a bound passing after a peerBack retry can be
      // told from a bound passing after an ordinary one.
      EXPECT_EQ(rule.policy(step.decision, step.paths), step.expected);
      // Retries lie one bound apart: with the bound at 10 seconds the restarts fall at 0, 10, 20
      // and so on.
      now += RestartRetryRule::bound.count();
      rule.restarted(at(now));
    }
  }
  EXPECT_EQ(describe(Fallback::relaysGatheredNothing), "the relay-only connection gathered no relayed candidate");
}

}  // namespace
}  // namespace farhand
