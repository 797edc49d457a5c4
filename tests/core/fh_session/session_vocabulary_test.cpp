/*
 * Pins down the small value types beneath the state machine: the texts of the enums, equality of
 * phases and actions, and the time arithmetic. The machine's tests compare whole phases and action
 * lists, so they rely on the equality checked here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "fh_session/action.h"
#include "fh_session/session_time.h"
#include "fh_session/vocabulary.h"

namespace fh_session {
namespace {

TEST(SessionVocabulary, TextsReadBackExactly) {
  for (auto role : {SessionRole::Host, SessionRole::Controller})
    EXPECT_EQ(session_role_from_text(text(role)), role);
  EXPECT_EQ(opposite(SessionRole::Host), SessionRole::Controller);
  EXPECT_EQ(opposite(SessionRole::Controller), SessionRole::Host);
  // Reading is case-sensitive, and an unknown text gives an empty optional instead of a fallback
  // role.
  EXPECT_FALSE(session_role_from_text("Host").has_value());

  EXPECT_EQ(ice_link_state_from_text("connected"), IceLinkState::Connected);
  EXPECT_FALSE(ice_link_state_from_text("Connected").has_value());
  for (auto state : {IceLinkState::New, IceLinkState::Checking, IceLinkState::Connected, IceLinkState::Completed,
                     IceLinkState::Disconnected, IceLinkState::Failed, IceLinkState::Closed}) {
    EXPECT_EQ(ice_link_state_from_text(text(state)), state);
    EXPECT_EQ(is_up(state), state == IceLinkState::Connected || state == IceLinkState::Completed);
  }
  for (auto outcome :
       {ConsentOutcome::Allowed, ConsentOutcome::Declined, ConsentOutcome::TimedOut, ConsentOutcome::Cancelled}) {
    EXPECT_EQ(consent_outcome_from_text(text(outcome)), outcome);
    // Timing out and cancelling count as a decline too. Only an explicit Allowed does not.
    EXPECT_EQ(counts_as_decline(outcome), outcome != ConsentOutcome::Allowed);
  }
  EXPECT_EQ(text(ConsentOutcome::TimedOut), "timedOut");
}

TEST(SessionVocabulary, ClosedPhasesDifferByReason) {
  EXPECT_EQ(SessionPhase::idle(), SessionPhase::idle());
  // The reason is part of the value, so two closed phases are equal only when their reasons match.
  EXPECT_NE(SessionPhase::closed("timeout"), SessionPhase::closed("failed"));
  EXPECT_EQ(text(SessionPhase::Kind::AwaitingConsent), "awaitingConsent");
}

TEST(SessionVocabulary, ActionsCarryTheirNamesAndCompareByPayload) {
  EXPECT_EQ(action_name(action::RestartIce{true}), "restartICE");
  EXPECT_EQ(action_name(action::DismissConsentPrompt{}), "dismissConsentPrompt");
  // Wrapping in SessionAction compares through the variant: the same kind of action and equal
  // fields.
  EXPECT_EQ(SessionAction(action::SendBye{"a", "b"}), SessionAction(action::SendBye{"a", "b"}));
  EXPECT_NE(SessionAction(action::SendBye{"a", "b"}), SessionAction(action::SendBye{"a", "c"}));
}

// Deadlines stop at the ends of the range, so a sum can't turn into a moment in the distant past.
TEST(SessionTime, SumsSaturateAndDifferencesWrap) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(session_time::saturating_add(kMax - 1, 30'000), kMax);
  EXPECT_EQ(session_time::saturating_add(kMin + 1, -30'000), kMin);
  EXPECT_EQ(session_time::saturating_add(1'000, 500), 1'500);
  // The later time comes first: elapsed(100, 250) is 100 - 250 = -150. kMax - kMin is 2^64 - 1,
  // which wraps to -1 in 64 bits.
  EXPECT_EQ(session_time::elapsed(kMax, kMin), -1);
  EXPECT_EQ(session_time::elapsed(kMin, kMax), 1);
  EXPECT_EQ(session_time::elapsed(100, 250), -150);
}

}  // namespace
}  // namespace fh_session
