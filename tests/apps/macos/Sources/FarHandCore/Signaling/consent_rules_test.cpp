// The consent prompt's texts and countdown, and where a relayed signal goes.
#include <gtest/gtest.h>

#include <string>

#include "FarHandCore/Signaling/ConsentRequest.h"
#include "FarHandCore/Signaling/RemoteSignalDisposition.h"
#include "TolvaneCore/SessionStateMachine.h"

namespace farhand {
namespace {

using TolvaneCore::CoreDate;
using TolvaneCore::CoreSeconds;

// A fixed instant, in milliseconds since 1970, so the results do not depend on when the test runs.
const CoreDate kPresented = TolvaneCore::coreDate(1'700'000'000'000);

// A prompt that is open for 30 seconds and knows nothing about its controller. Tests fill in the
// optional fields they are about.
ConsentRequest request() {
  ConsentRequest value;
  value.promptID = "0123456789abcdef0123456789abcdef";
  value.presentedAt = kPresented;
  value.expiresAt = kPresented + CoreSeconds(30);
  return value;
}

TEST(ConsentRequest, CountsDownInWholeSecondsRoundedUpAfterMilliseconds) {
  struct Row {
    double left;  // seconds before expiry
    std::int64_t seconds;
    const char *countdown;
  };
  const Row rows[] = {
      {30, 30, "Declines in 30 seconds"},      {12.0004, 12, "Declines in 12 seconds"},
      {12.0006, 13, "Declines in 13 seconds"}, {1.0, 1, "Declines in 1 second"},
      {0.2, 1, "Declines in 1 second"},        {0.0004, 0, "Declines in 0 seconds"},
      {0, 0, "Declines in 0 seconds"},         {-5, 0, "Declines in 0 seconds"},
  };
  const auto value = request();
  for (const auto &row : rows) {
    const CoreDate now = value.expiresAt - CoreSeconds(row.left);
    EXPECT_EQ(value.secondsRemaining(now), row.seconds) << row.left;
    EXPECT_EQ(value.countdown(now), row.countdown) << row.left;
  }
}

// The bound is inclusive: 1.499 s is too early and 1.5 s is enough. At 40 s the prompt has
// expired, yet allowEnabled still says true, so it does not check the expiry.
TEST(ConsentRequest, AllowsAnAnswerFromOneAndAHalfSecondsOn) {
  const auto value = request();
  EXPECT_EQ(value.allowsAnswerAt(), kPresented + CoreSeconds(1.5));
  EXPECT_FALSE(value.allowEnabled(kPresented));
  EXPECT_FALSE(value.allowEnabled(kPresented + CoreSeconds(1.499)));
  EXPECT_TRUE(value.allowEnabled(kPresented + CoreSeconds(1.5)));
  EXPECT_TRUE(value.allowEnabled(kPresented + CoreSeconds(40)));
}

// Trimming covers Unicode white space too, here the line separator U+2028, and a label with
// nothing left counts as no label. Spaces inside a label stay, as in "Office iMac".
TEST(ConsentRequest, NamesTheControllerByItsTrimmedLabel) {
  struct Row {
    std::optional<std::string> label;
    const char *title;
  };
  const Row rows[] = {
      {std::nullopt, "Allow another computer to control this computer?"},
      {"", "Allow another computer to control this computer?"},
      {" \t\n\u2028 ", "Allow another computer to control this computer?"},
      {"  Office iMac\n", "Allow Office iMac to control this computer?"},
      {"Zo\u00eb\u2019s laptop", "Allow Zo\u00eb\u2019s laptop to control this computer?"},
  };
  for (const auto &row : rows) {
    auto value = request();
    value.controllerLabel = row.label;
    EXPECT_EQ(value.title(), row.title) << row.label.value_or("(none)");
  }
}

// A missing value gives no line at all, so there is no empty caption to show. The nine-digit ID is
// grouped in threes, while the fingerprint is shown as it was stored.
TEST(ConsentRequest, ShowsTheDeviceIDFingerprintAndNoticeOnlyWhenKnown) {
  auto value = request();
  EXPECT_EQ(value.deviceIDLine(), std::nullopt);
  EXPECT_EQ(value.fingerprintLine(), std::nullopt);
  EXPECT_EQ(value.notice(), std::nullopt);

  value.controllerDeviceID = "123456789";
  value.controllerFingerprint = "ABCD EF01 2345 6789 ABCD EF01";
  value.replacesPrevious = true;
  EXPECT_EQ(value.deviceIDLine(), "Device ID 123 456 789");
  EXPECT_EQ(value.fingerprintLine(), "Fingerprint ABCD EF01 2345 6789 ABCD EF01");
  EXPECT_EQ(value.notice(), "A different request replaced the previous one.");
  EXPECT_EQ(ConsentRequest::message,
            "It entered this computer\u2019s access code. If you do not answer, the connection is declined.");
  EXPECT_EQ(ConsentRequest::notificationBody, "A computer entered this computer\u2019s code and is asking to connect.");
  EXPECT_NE(value, request());
}

// The least a state machine needs to open a session. sessionId() returns a view into id, so the
// grant must stay alive while that view is used.
struct Grant final : TolvaneCore::SessionGrantLike {
  std::string id = "0123456789abcdef0123456789abcdef";
  std::string_view sessionId() const override { return id; }
  std::string_view sessionToken() const override { return "token"; }
  std::string_view hostDeviceId() const override { return "123456789"; }
  std::string_view controllerDeviceId() const override { return "987654321"; }
};

// Walks one host through its phases in order, since each answer depends on the state the calls
// before it left. The last argument says whether a peer connection exists.
TEST(RemoteSignalDisposition, DropsOtherSessionsAndHoldsUntilThePeerExists) {
  using enum RemoteSignalDisposition;
  const Grant grant;
  const std::string other = "fedcba9876543210fedcba9876543210";
  TolvaneCore::SessionStateMachine host(TolvaneCore::SessionRole::Host, CoreSeconds(3), CoreSeconds(45),
                                        CoreSeconds(300));
  // Without a session there is nothing the ID could match, so even an existing peer does not make
  // the signal apply.
  EXPECT_EQ(remoteSignalDisposition(grant.id, host, true), drop) << "no session yet";

  // Has to be set before the exchange succeeds: that is the moment at which the machine either
  // asks for consent or goes on to the peer.
  host.setConsentRequired(true);
  host.sessionGranted(grant, kPresented);
  EXPECT_EQ(remoteSignalDisposition(other, host, true), drop);
  EXPECT_EQ(remoteSignalDisposition(grant.id, host, false), hold) << "connecting, no peer";

  host.pakeSucceeded(kPresented);
  ASSERT_TRUE(host.consentPromptID());
  // The open prompt outweighs the peer flag, so nothing is applied before the user has answered.
  EXPECT_EQ(remoteSignalDisposition(grant.id, host, true), hold) << "asking the user";
  EXPECT_EQ(remoteSignalDisposition(other, host, true), drop);

  // Two seconds after the prompt appeared, which is past the 1.5 s before which an allow does not
  // count.
  host.consentAnswered(true, *host.consentPromptID(), kPresented + CoreSeconds(2));
  ASSERT_TRUE(host.peerStarted());
  EXPECT_EQ(remoteSignalDisposition(grant.id, host, false), hold) << "started, peer not made yet";
  EXPECT_EQ(remoteSignalDisposition(grant.id, host, true), apply);
  EXPECT_EQ(rawValue(apply), "apply");
}

}  // namespace
}  // namespace farhand
