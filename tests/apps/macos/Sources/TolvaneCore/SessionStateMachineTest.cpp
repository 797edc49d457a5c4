/*
 * Drives a SessionStateMachine through its events and compares the actions each call returns, then
 * reads the machine's properties to see that they follow. Time moves through the dates passed to
 * the calls, so deadlines are checked to the millisecond without waiting. Grant and TokenAnswer
 * stand in for the server's answers, and a refused answer shows up as an empty action list plus a
 * sentence in lastRejection(). The calls within a test build on one another, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "TolvaneCore/SessionStateMachine.h"

namespace TolvaneCore {
namespace {

using namespace session_action;
using Actions = std::vector<SessionAction>;

// Exactly 32 lowercase hex characters, the form the machine demands of a session id.
const std::string kSessionId = "0123456789abcdef0123456789abcdef";
const CoreDate kStart = coreDate(1'700'000'000'000);

// The accessors return views into the struct's own strings, so a view is good just as long as the
// Grant lives and its strings stay unchanged. Tests alter a field before passing the object on.
struct Grant final : SessionGrantLike {
  std::string id = kSessionId, token = "token-1", host = "123456789", controller = "987654321";
  std::string_view sessionId() const override { return id; }
  std::string_view sessionToken() const override { return token; }
  std::string_view hostDeviceId() const override { return host; }
  std::string_view controllerDeviceId() const override { return controller; }
};

struct TokenAnswer final : SessionTokenLike {
  std::string id = kSessionId, token = "token-2";
  std::string_view sessionId() const override { return id; }
  std::string_view sessionToken() const override { return token; }
};

SessionStateMachine makeController() {
  return SessionStateMachine(SessionRole::Controller, CoreSeconds(3), CoreSeconds(45), CoreSeconds(300));
}

TEST(WrapperSessionStateMachine, MirrorsTheFreshMachineAndPassesIntervalsInMilliseconds) {
  auto m = makeController();
  EXPECT_EQ(m.role(), SessionRole::Controller);
  EXPECT_EQ(m.phase(), SessionPhase::idle());
  EXPECT_EQ(m.iceState(), ICELinkState::New);
  EXPECT_TRUE(m.isOfferer());
  EXPECT_FALSE(m.hasSession());
  EXPECT_FALSE(m.lastRejection().has_value());

  // 3 s restart delay and 45 s failure grace reach the core as 3,000 and 45,000 ms.
  m.signalingAuthenticated(std::nullopt);
  m.sessionGranted(Grant{}, kStart);
  EXPECT_EQ(m.pakeSucceeded(kStart), (Actions{StartPeerConnection{true}}));
  m.iceStateChanged(ICELinkState::Connected, kStart + CoreSeconds(1));
  m.iceStateChanged(ICELinkState::Disconnected, kStart + CoreSeconds(2));
  // The restart delay counts from the disconnect at 2 s: 2 + 3 = 5, so 4.999 s gives nothing and
  // 5.0 s asks for the restart.
  EXPECT_EQ(m.tick(kStart + CoreSeconds(4.999)), Actions{});
  EXPECT_EQ(m.tick(kStart + CoreSeconds(5.0)), (Actions{RestartICE{false}}));
  EXPECT_EQ(m.iceStateChanged(ICELinkState::Failed, kStart + CoreSeconds(6)),
            (Actions{SendInputReset{}, RestartICE{true}}));
  EXPECT_TRUE(m.relayOnly());
  // The grace period counts from the failure at 6 s, not from the earlier disconnect: 6 + 45 = 51,
  // so 50.999 s is still within it.
  EXPECT_EQ(m.tick(kStart + CoreSeconds(50.999)), Actions{});
  EXPECT_EQ(m.tick(kStart + CoreSeconds(51)),
            (Actions{SendInputReset{}, TeardownPeerConnection{}, ClearStoredSession{}, SendBye{kSessionId, "failed"}}));
  EXPECT_EQ(m.phase(), SessionPhase::closed("failed"));
  // No ICE event reported this; closing the session sets the link state itself.
  EXPECT_EQ(m.iceState(), ICELinkState::Closed);
}

TEST(WrapperSessionStateMachine, RefusalsLeaveTheirSentenceUntilTheNextAcceptedCall) {
  auto m = makeController();
  EXPECT_EQ(m.connectRequested("12345678", "CODE", true), Actions{});
  EXPECT_EQ(m.lastRejection(), "a device id must be exactly 9 digits");
  EXPECT_EQ(m.phase(), SessionPhase::idle());
  // The request is accepted and kept although nothing can be sent yet, which is why the list is
  // empty with no rejection. It goes out once signalling is authenticated below.
  EXPECT_EQ(m.connectRequested("123456789", "CODE", false), Actions{});  // signalling is down
  EXPECT_FALSE(m.lastRejection().has_value());
  EXPECT_EQ(m.phase(), SessionPhase::connecting());

  Grant bad;
  // Leaves 31 characters, one short of a valid id.
  bad.id.pop_back();
  EXPECT_EQ(m.sessionGranted(bad, kStart), Actions{});
  EXPECT_EQ(m.lastRejection(), "sessionId must be 32 lowercase hex characters");
  // The refused grant did not disturb the waiting request, which is sent now with the device id
  // and code given earlier.
  EXPECT_EQ(m.signalingAuthenticated(std::nullopt), (Actions{SendConnectReq{"123456789", "CODE"}}));
  EXPECT_FALSE(m.lastRejection().has_value());
}

TEST(WrapperSessionStateMachine, ResumeDelayIsClampedToThirtyTwoBits) {
  auto m = makeController();
  // 5,000,000,000 does not fit 32 signed bits. Cutting off the upper bits would give 705,032,704,
  // a plausible but wrong delay, so the result must be the largest 32-bit value.
  EXPECT_EQ(m.resumeFailed("rate_limited", 5'000'000'000), (Actions{ScheduleResume{2'147'483'647}}));
  // Negative delays come out as 1 second, both within the 32-bit range and below it.
  EXPECT_EQ(m.resumeFailed("rate_limited", -5), (Actions{ScheduleResume{1}}));
  EXPECT_EQ(m.resumeFailed("rate_limited", -5'000'000'000), (Actions{ScheduleResume{1}}));
}

TEST(WrapperSessionStateMachine, HostConsentThroughDates) {
  SessionStateMachine host(SessionRole::Host, CoreSeconds(3), CoreSeconds(45), CoreSeconds(300));
  host.setConsentRequired(true);
  EXPECT_TRUE(host.consentRequired());
  host.sessionGranted(Grant{}, kStart);
  auto prompt = host.pakeSucceeded(kStart);
  // Stops here if the prompt is missing, because the next line indexes the list.
  ASSERT_EQ(prompt.size(), 1u);
  const auto &shown = std::get<PromptForConsent>(prompt[0]);
  EXPECT_EQ(shown.expiresAt, kStart + CoreSeconds(30));
  EXPECT_EQ(host.consentExpiresAt(), kStart + CoreSeconds(30));
  EXPECT_EQ(host.consentPromptID(), shown.promptID);
  EXPECT_EQ(host.phase(), SessionPhase::awaitingConsent());

  // Comparing whole lists checks the order too: the prompt is dismissed and the bye sent before
  // the connection is torn down and the stored session cleared.
  EXPECT_EQ(host.consentAnswered(false, std::nullopt, kStart + CoreSeconds(1)),
            (Actions{DismissConsentPrompt{ConsentOutcome::Declined}, SendBye{kSessionId, "declined"}, SendInputReset{},
                     TeardownPeerConnection{}, ClearStoredSession{}}));
  EXPECT_EQ(host.phase(), SessionPhase::closed("declined"));
  EXPECT_FALSE(host.consentExpiresAt().has_value());
}

TEST(WrapperSessionStateMachine, SettersWriteThroughAndMirrorAtOnce) {
  auto m = makeController();
  m.setRememberedAccessCode(std::string("CODE"));
  EXPECT_EQ(m.rememberedAccessCode(), "CODE");
  m.setRememberedAccessCode(std::string());
  EXPECT_EQ(m.rememberedAccessCode(), "");  // empty is not absent
  m.setRememberedAccessCode(std::nullopt);
  EXPECT_FALSE(m.rememberedAccessCode().has_value());
  m.setRelayOnly(true);
  EXPECT_TRUE(m.relayOnly());
}

TEST(WrapperSessionStateMachine, RenewAndResumeAnswersUpdateTheToken) {
  auto m = makeController();
  m.signalingAuthenticated(std::nullopt);
  m.sessionGranted(Grant{}, kStart);
  // Replaces token-1 from the grant. The resume below must carry token-2, which shows that the
  // renewed token is the one in use.
  m.renewSucceeded(TokenAnswer{}, kStart + CoreSeconds(1));
  EXPECT_EQ(m.sessionToken(), "token-2");
  EXPECT_FALSE(m.lastRejection().has_value());

  m.signalingLost();
  EXPECT_EQ(m.phase(), SessionPhase::reconnecting());
  EXPECT_EQ(m.signalingAuthenticated(kSessionId), (Actions{SendResume{kSessionId, "token-2"}}));
  EXPECT_TRUE(m.resumeInFlight());
  TokenAnswer other;
  // Well formed on purpose, with 32 hex characters, so it passes the format check and is refused
  // for naming another session.
  other.id = "fedcba9876543210fedcba9876543210";
  EXPECT_EQ(m.resumeSucceeded(other, kStart + CoreSeconds(2)), Actions{});
  EXPECT_EQ(m.lastRejection(), "the sessionId is not the one this machine holds");
  // A rejected token drops the session and returns to idle with a request for a new access code,
  // not to a closed phase.
  EXPECT_EQ(m.renewFailed("bad_token", kStart + CoreSeconds(3)),
            (Actions{TeardownPeerConnection{}, ClearStoredSession{}, PromptForAccessCode{"bad_token"}}));
  EXPECT_EQ(m.phase(), SessionPhase::idle());
  EXPECT_FALSE(m.sessionID().has_value());
}

}  // namespace
}  // namespace TolvaneCore
