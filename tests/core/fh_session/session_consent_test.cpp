/*
 * Follows a host's session from the completed access-code exchange through the consent prompt to a
 * connection or a close. The tests call the state machine directly and pass in the time, so delays
 * and expiry are exact and need no waiting. Each call returns a list of actions that is compared
 * as a whole, order included, and the record then shows the phase reached. A grant has to come
 * before the exchange result, which is otherwise ignored.
 */
#include <gtest/gtest.h>

#include "fh_session/session_state_machine.h"
#include "session_test_support.h"

namespace fh_session {
namespace {

using namespace action;
using namespace testing_support;

// A host that requires consent, granted at kStart, its exchange done at `prompted`.
struct PromptedHost {
  // The qualified name is needed because the member itself is called machine and hides the helper
  // within its own initialiser.
  SessionStateMachine machine = testing_support::machine(SessionRole::Host);
  SessionActions prompt;
  std::string prompt_id;

  // Consent must be switched on before the exchange succeeds, or no prompt would come. The grant
  // stays at kStart whatever time is passed, so a later prompt leaves a session whose grant is
  // already old.
  explicit PromptedHost(std::int64_t prompted = kStart) {
    machine.set_consent_required(true);
    machine.session_granted(grant(), kStart);
    prompt = machine.pake_succeeded(prompted);
    if (!prompt.empty()) prompt_id = std::get<PromptForConsent>(prompt[0]).promptId;
  }
};

// A refusal and a timeout differ only in the outcome given to the prompt; the other side is told
// "declined" in both cases.
SessionActions decline_actions(ConsentOutcome outcome) {
  return {DismissConsentPrompt{outcome}, SendBye{kSessionId, "declined"}, SendInputReset{}, TeardownPeerConnection{},
          ClearStoredSession{}};
}

TEST(SessionConsent, PromptHasAFreshHexIdAndExpiresAfterThirtySeconds) {
  PromptedHost host;
  ASSERT_EQ(host.prompt.size(), 1u);
  const auto &prompt = std::get<PromptForConsent>(host.prompt[0]);
  EXPECT_EQ(prompt.expiresAtMs, kStart + 30'000);
  EXPECT_FALSE(prompt.replacesPrevious);
  ASSERT_EQ(prompt.promptId.size(), 32u);
  EXPECT_EQ(prompt.promptId.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(host.machine.record().phase, SessionPhase::awaiting_consent());
  // Runs a second machine through the same steps and times, so equal ids would mean that they are
  // not random.
  EXPECT_NE(PromptedHost().prompt_id, host.prompt_id);
}

TEST(SessionConsent, AllowCountsOnlyAfterTheMinimumAnswerDelay) {
  PromptedHost host;
  // One millisecond short of the 1,500 ms delay the allow is dropped, not stored: the prompt stays
  // open and the same answer must be given again.
  EXPECT_EQ(host.machine.consent_answered(true, host.prompt_id, kStart + 1'499), SessionActions{});
  EXPECT_EQ(host.machine.record().consentPromptId, host.prompt_id);
  EXPECT_EQ(host.machine.consent_answered(true, host.prompt_id, kStart + 1'500),
            (SessionActions{DismissConsentPrompt{ConsentOutcome::Allowed}, StartPeerConnection{false}}));
  EXPECT_EQ(host.machine.record().phase, SessionPhase::connecting());
  EXPECT_FALSE(host.machine.record().consentExpiresAt.has_value());
}

// The first three answers leave the prompt open, which is why the fourth can still count. The
// other session id merely serves as a text that differs from the prompt id.
TEST(SessionConsent, AnswersThatDoNotNameThePromptAreIgnoredButADeclineWithoutIdCounts) {
  PromptedHost host;
  EXPECT_EQ(host.machine.consent_answered(true, std::nullopt, kStart + 5'000), SessionActions{});
  EXPECT_EQ(host.machine.consent_answered(true, kOtherSessionId, kStart + 5'000), SessionActions{});
  EXPECT_EQ(host.machine.consent_answered(false, kOtherSessionId, kStart + 5'000), SessionActions{});
  EXPECT_EQ(host.machine.consent_answered(false, std::nullopt, kStart + 5'000),
            decline_actions(ConsentOutcome::Declined));
  EXPECT_EQ(host.machine.record().phase, SessionPhase::closed("declined"));
  EXPECT_EQ(host.machine.consent_answered(false, std::nullopt, kStart + 5'001), SessionActions{});
}

TEST(SessionConsent, DeclineEndsTheSession) {
  PromptedHost host;
  // 100 ms is far below the minimum for an allow, so that delay does not hold back a decline.
  EXPECT_EQ(host.machine.consent_answered(false, host.prompt_id, kStart + 100),
            decline_actions(ConsentOutcome::Declined));
  EXPECT_EQ(host.machine.record().phase, SessionPhase::closed("declined"));
  EXPECT_FALSE(host.machine.record().consentPromptId.has_value());
}

TEST(SessionConsent, ExpiresAtTheFirstTickAtItsMoment) {
  PromptedHost host;
  host.machine.signaling_authenticated(std::nullopt);
  EXPECT_EQ(host.machine.tick(kStart + 29'999), SessionActions{});
  EXPECT_EQ(host.machine.tick(kStart + 30'000), decline_actions(ConsentOutcome::TimedOut));
  EXPECT_EQ(host.machine.record().phase, SessionPhase::closed("declined"));
}

TEST(SessionConsent, ExpiryReturnsOnlyTheDeclineEvenWhenTheRenewIsDue) {
  // The prompt expires at 299,000 + 30,000 = 329,000 ms after the grant, so the single tick at
  // 400,000 finds both the expiry and the renew due. A session that is ending must not be renewed.
  PromptedHost host(kStart + 299'000);
  host.machine.signaling_authenticated(std::nullopt);  // no resume: a granted session is not pending
  EXPECT_EQ(host.machine.tick(kStart + 400'000), decline_actions(ConsentOutcome::TimedOut));
}

// The flag tells whether the earlier prompt was still open when the new grant arrived. The first
// one was, so the second prompt says it replaces it; the second was declined before the next
// grant, so the third does not.
TEST(SessionConsent, ANewGrantReplacesTheShownPrompt) {
  PromptedHost host;
  EXPECT_EQ(host.machine.session_granted(grant(kOtherSessionId), kStart + 2'000),
            (SessionActions{TeardownPeerConnection{}, DismissConsentPrompt{ConsentOutcome::Cancelled}}));
  EXPECT_EQ(host.machine.record().phase, SessionPhase::connecting());
  auto second = host.machine.pake_succeeded(kStart + 3'000);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(std::get<PromptForConsent>(second[0]).replacesPrevious);

  host.machine.consent_answered(false, std::get<PromptForConsent>(second[0]).promptId, kStart + 4'000);
  host.machine.session_granted(grant(), kStart + 5'000);
  auto third = host.machine.pake_succeeded(kStart + 6'000);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_FALSE(std::get<PromptForConsent>(third[0]).replacesPrevious);
}

TEST(SessionConsent, SignallingLossKeepsThePhaseWhileAwaitingConsent) {
  PromptedHost host;
  host.machine.signaling_lost();
  EXPECT_EQ(host.machine.record().phase, SessionPhase::awaiting_consent());
  // A link report must not carry the session past the prompt: without the user's answer, a
  // connected state changes nothing.
  EXPECT_EQ(host.machine.ice_state_changed(IceLinkState::Connected, kStart + 1), SessionActions{});
}

// The byte source reports failure, so no prompt id can be made. The session is closed instead of
// going on without consent, and no prompt is dismissed because none was shown.
TEST(SessionConsent, AFailedRandomSourceEndsTheSessionAsDeclined) {
  auto host = machine(SessionRole::Host, [](std::span<std::uint8_t>) { return false; });
  host.set_consent_required(true);
  host.session_granted(grant(), kStart);
  EXPECT_EQ(host.pake_succeeded(kStart), (SessionActions{SendBye{kSessionId, "declined"}, SendInputReset{},
                                                         TeardownPeerConnection{}, ClearStoredSession{}}));
  EXPECT_EQ(host.record().phase, SessionPhase::closed("declined"));
}

// Consent is off by default in this setup, so the exchange leads straight to the peer connection.
TEST(SessionConsent, HostWithoutConsentStartsThePeerAsAnswerer) {
  auto host = machine(SessionRole::Host);
  host.session_granted(grant(), kStart);
  EXPECT_EQ(host.pake_succeeded(kStart), (SessionActions{StartPeerConnection{false}}));
}

TEST(SessionConsent, ExchangeResultOutsideASessionIsIgnored) {
  auto host = machine(SessionRole::Host);
  host.set_consent_required(true);
  EXPECT_EQ(host.pake_succeeded(kStart), SessionActions{});
  EXPECT_EQ(host.record().phase, SessionPhase::idle());
}

}  // namespace
}  // namespace fh_session
