// The rule that carries a controller's ICE restart out again, as a table of what the coordinator
// told it and what it answers.
#include <gtest/gtest.h>

#include <functional>

#include "FarHandCore/Signaling/RestartRetryRule.h"

namespace farhand {
namespace {

using Decision = RestartRetryRule::Decision;
using TolvaneCore::CoreDate;
using TolvaneCore::CoreSeconds;

const CoreDate start{CoreSeconds(1.7e9)};
CoreDate at(double seconds) { return start + CoreSeconds(seconds); }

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
  const auto restartedAtStart = [](RestartRetryRule &rule) { rule.restarted(start); };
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
         rule.restarted(start);
         rule.outageOver();
       },
       20, Decision::none},
      {"presence offline: not even past the bound", reconnecting,
       [](RestartRetryRule &rule) {
         rule.restarted(start);
         rule.presence(PresenceState::offline);
       },
       30, Decision::none},
      {"away then back: at once", reconnecting,
       [](RestartRetryRule &rule) {
         rule.restarted(start);
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::online);
       },
       0.5, Decision::peerBack},
      {"offline when the restart began, then back", reconnecting,
       [](RestartRetryRule &rule) {
         rule.presence(PresenceState::offline);
         rule.restarted(start);
         rule.presence(PresenceState::online);
       },
       0.5, Decision::peerBack},
      {"gone and back before the restart: nothing at once", reconnecting,
       [](RestartRetryRule &rule) {
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::online);
         rule.restarted(start);
       },
       0.5, Decision::none},
      {"\"peer_offline\" then presence online", reconnecting,
       [](RestartRetryRule &rule) {
         rule.restarted(start);
         rule.peerDetached();
         rule.presence(PresenceState::online);
       },
       0.5, Decision::peerBack},
      {"\"peer_offline\" after presence online: not at once", reconnecting,
       [](RestartRetryRule &rule) {
         rule.presence(PresenceState::online);
         rule.restarted(start);
         rule.peerDetached();
       },
       0.5, Decision::none},
      {"\"peer_offline\" after presence online: at the bound", reconnecting,
       [](RestartRetryRule &rule) {
         rule.presence(PresenceState::online);
         rule.restarted(start);
         rule.peerDetached();
       },
       10, Decision::boundPassed},
      {"\"peer_state\" detached then attached", reconnecting,
       [](RestartRetryRule &rule) {
         rule.restarted(start);
         rule.peerDetached();
         rule.peerAttached();
       },
       0.5, Decision::peerBack},
      {"back, then a new restart: nothing at once", reconnecting,
       [](RestartRetryRule &rule) {
         rule.restarted(start);
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::online);
         rule.restarted(at(0.5));
       },
       1, Decision::none},
      {"presence unknown (signalling lost) no longer holds it back", reconnecting,
       [](RestartRetryRule &rule) {
         rule.restarted(start);
         rule.presence(PresenceState::offline);
         rule.presence(PresenceState::unknown);
       },
       10, Decision::boundPassed},
      {"gone again after it was back", reconnecting,
       [](RestartRetryRule &rule) {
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

}  // namespace
}  // namespace farhand
