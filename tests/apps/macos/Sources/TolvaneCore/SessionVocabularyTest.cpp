/*
 * Pins down the small value types that the session code shares: the texts for phases, roles, link
 * states and consent outcomes, the conversion between seconds and milliseconds, and the
 * descriptions and equality of actions. The checks are direct calls with no state carried between
 * them. Parsing is the strict side, where a text in the wrong case gives no value, while the time
 * conversion accepts any double and always yields a number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TolvaneCore/ConsentOutcome.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/ICELinkState.h"
#include "TolvaneCore/SessionAction.h"
#include "TolvaneCore/SessionPhase.h"
#include "TolvaneCore/SessionRole.h"

namespace TolvaneCore {
namespace {

TEST(WrapperSessionVocabulary, PhaseSummaries) {
  EXPECT_EQ(SessionPhase::idle().summary(), "Not connected");
  EXPECT_EQ(SessionPhase::connecting().summary(), "Connecting\u2026");
  EXPECT_EQ(SessionPhase::awaitingConsent().summary(), "Waiting for you to allow\u2026");
  EXPECT_EQ(SessionPhase::live().summary(), "Connected");
  EXPECT_EQ(SessionPhase::reconnecting().summary(), "Reconnecting\u2026");
  // The reason goes into the sentence as it is: surrounding spaces are kept, and an empty reason
  // still leaves the parentheses.
  EXPECT_EQ(SessionPhase::closed(" timeout ").summary(), "Disconnected ( timeout )");
  EXPECT_EQ(SessionPhase::closed("").summary(), "Disconnected ()");
  EXPECT_EQ(SessionPhase::idle(), SessionPhase::idle());
  EXPECT_NE(SessionPhase::closed("timeout"), SessionPhase::closed("failed"));
}

TEST(WrapperSessionVocabulary, TextsAndPredicates) {
  EXPECT_EQ(opposite(SessionRole::Host), SessionRole::Controller);
  EXPECT_EQ(opposite(SessionRole::Controller), SessionRole::Host);
  EXPECT_EQ(sessionRoleFromText("controller"), SessionRole::Controller);
  EXPECT_EQ(rawValue(SessionRole::Host), "host");
  EXPECT_FALSE(sessionRoleFromText("Host").has_value());

  EXPECT_FALSE(iceLinkStateFromText("Connected").has_value());
  EXPECT_EQ(iceLinkStateFromText("connected"), ICELinkState::Connected);
  // Turning a state into text and back must give the same state, so both directions have to be
  // changed together when a state is added. Connected and Completed are the two that count as up.
  for (auto state : {ICELinkState::New, ICELinkState::Checking, ICELinkState::Connected, ICELinkState::Completed,
                     ICELinkState::Disconnected, ICELinkState::Failed, ICELinkState::Closed}) {
    EXPECT_EQ(iceLinkStateFromText(rawValue(state)), state);
    EXPECT_EQ(isUp(state), state == ICELinkState::Connected || state == ICELinkState::Completed);
  }
  EXPECT_TRUE(countsAsDecline(ConsentOutcome::Cancelled));
  // Running out of time counts as a decline, just like an explicit refusal or a cancelled prompt.
  EXPECT_TRUE(countsAsDecline(ConsentOutcome::TimedOut));
  EXPECT_TRUE(countsAsDecline(ConsentOutcome::Declined));
  EXPECT_FALSE(countsAsDecline(ConsentOutcome::Allowed));
  EXPECT_EQ(consentOutcomeFromText("timedOut"), ConsentOutcome::TimedOut);
}

TEST(WrapperSessionVocabulary, MillisecondsRoundHalvesAwayFromZeroAndSaturate) {
  EXPECT_EQ(coreMilliseconds(CoreSeconds(3.0)), 3'000);
  // 0.0625 is a power of two and so exact in binary, which makes 62.5 a true tie. Rounding to even
  // would give 62.
  EXPECT_EQ(coreMilliseconds(CoreSeconds(0.0625)), 63);  // 62.5 ms exactly
  EXPECT_EQ(coreMilliseconds(CoreSeconds(-0.0625)), -63);
  EXPECT_EQ(coreMilliseconds(CoreSeconds(0.0624)), 62);
  // 1e20 s is 1e23 ms, far beyond the 64-bit limit of about 9.2e18. Converting such a double to an
  // integer directly is undefined in C++, so the value has to be limited first.
  EXPECT_EQ(coreMilliseconds(CoreSeconds(1e20)), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(coreMilliseconds(CoreSeconds(-1e20)), std::numeric_limits<std::int64_t>::min());
  // NaN compares false with both limits, so it needs a case of its own; it becomes 0.
  EXPECT_EQ(coreMilliseconds(CoreSeconds(std::nan(""))), 0);
  EXPECT_EQ(coreDate(1'500).time_since_epoch(), CoreSeconds(1.5));
}

TEST(WrapperSessionVocabulary, DescriptionsRedactCodesAndTokens) {
  using namespace session_action;
  // The device id stays readable and the access code is replaced. A new action that carries a
  // secret needs the same treatment and a line here.
  EXPECT_EQ(redactedDescription(SendConnectReq{"123456789", "SECRET-CODE"}),
            "sendConnectReq(deviceID: 123456789, accessCode: <redacted>)");
  EXPECT_EQ(redactedDescription(SendRenew{"abc", "SECRET-TOKEN"}),
            "sendRenew(sessionID: abc, sessionToken: <redacted>)");
  EXPECT_EQ(redactedDescription(SendResume{"abc", "SECRET-TOKEN"}),
            "sendResume(sessionID: abc, sessionToken: <redacted>)");
  // An action without fields is described by its bare name, with no parentheses.
  EXPECT_EQ(redactedDescription(TeardownPeerConnection{}), "teardownPeerConnection");
  EXPECT_EQ(redactedDescription(DismissConsentPrompt{ConsentOutcome::TimedOut}),
            "dismissConsentPrompt(outcome: timedOut)");
  // Actions compare by content, which the list comparisons in the state machine tests depend on.
  EXPECT_EQ(SessionAction(SendBye{"a", "b"}), SessionAction(SendBye{"a", "b"}));
  EXPECT_NE(SessionAction(RestartICE{true}), SessionAction(RestartICE{false}));
}

}  // namespace
}  // namespace TolvaneCore
