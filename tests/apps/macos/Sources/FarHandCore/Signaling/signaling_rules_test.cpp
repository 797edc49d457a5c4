// The signalling client's pure rules: back-off, connect rate gate, registration request, error texts.
#include <gtest/gtest.h>

#include "FarHandCore/Signaling/ConnectRateGate.h"
#include "FarHandCore/Signaling/ReconnectBackoff.h"
#include "FarHandCore/Signaling/RegistrationRequest.h"
#include "FarHandCore/Signaling/SignalingError.h"
#include "FarHandCore/Signaling/SignalingState.h"

namespace farhand {
namespace {

TEST(ReconnectBackoff, DelaysDoubleWithJitterWithinTheLimits) {
  struct Row {
    std::int64_t attempt;
    double low;
    double high;
  };
  // The doubled delay is capped first, then spread by 25 % either way, then held between base and
  // maximum. Attempt 0 gives 0.375 to 0.625, raised to 0.5 at the low end; attempt 5 gives 16,
  // capped to 15, so 11.25 to 18.75, cut to 15. Attempt 70 shows that a huge power of two still
  // ends at the cap.
  const Row rows[] = {{0, 0.5, 0.625}, {1, 0.75, 1.25}, {2, 1.5, 2.5},  {3, 3, 5},
                      {4, 6, 10},      {5, 11.25, 15},  {70, 11.25, 15}};
  const ReconnectBackoff backoff(0.5, 15, 0.25);
  for (const auto &row : rows) {
    EXPECT_DOUBLE_EQ(backoff.delay(row.attempt, 0.0), row.low) << row.attempt;
    // The random value stays just below 1, so the upper limit is approached but not quite met,
    // hence the small tolerance.
    EXPECT_LE(backoff.delay(row.attempt, 0.999999), row.high) << row.attempt;
    EXPECT_GE(backoff.delay(row.attempt, 0.999999), row.high - 0.001) << row.attempt;
  }
  ReconnectBackoff running(0.5, 15, 0.25);
  EXPECT_DOUBLE_EQ(running.next(0.5), 0.5);
  EXPECT_DOUBLE_EQ(running.next(0.5), 1.0);
  EXPECT_EQ(running.attempt(), 2);
  running.reset();
  EXPECT_EQ(running.attempt(), 0);
  // The base must be above zero and not above the maximum, and a jitter of 1 is refused because it
  // could shrink a delay to nothing.
  EXPECT_FALSE(ReconnectBackoff::isValid(0, 15, 0.25));
  EXPECT_FALSE(ReconnectBackoff::isValid(16, 15, 0.25));
  EXPECT_FALSE(ReconnectBackoff::isValid(0.5, 15, 1));
}

TEST(ConnectRateGate, ClosesForTheRetryAfterOrAMinute) {
  const auto now = ConnectRateGate::Clock::now();
  using std::chrono::seconds;
  EXPECT_EQ(ConnectRateGate::allowedAfter(std::nullopt, now), now + seconds(60));
  // Zero is a real answer and opens the gate at once; only a missing value means the 60 s default.
  // Very long waits are cut to one day.
  EXPECT_EQ(ConnectRateGate::allowedAfter(0, now), now);
  EXPECT_EQ(ConnectRateGate::allowedAfter(30, now), now + seconds(30));
  EXPECT_EQ(ConnectRateGate::allowedAfter(1'000'000, now), now + seconds(86'400));
  EXPECT_EQ(ConnectRateGate::remainingSeconds(std::nullopt, now), std::nullopt);
  // The gate is open at the very instant it names. Before that, part seconds round up, so 0.2 s
  // reads as 1 and a closed gate is not reported as 0.
  EXPECT_EQ(ConnectRateGate::remainingSeconds(now, now), std::nullopt);
  EXPECT_EQ(ConnectRateGate::remainingSeconds(now + std::chrono::milliseconds(200), now), 1);
  EXPECT_EQ(ConnectRateGate::remainingSeconds(now + std::chrono::milliseconds(29'100), now), 30);
}

TEST(RegistrationRequest, PresentsTheDeviceIDOnlyWithACertificateOrAfterUnknownDevice) {
  const std::optional<std::string> none;
  EXPECT_EQ(RegistrationRequest::make("123 456 789", std::string("cert"), false),
            (RegistrationRequest{"123456789", "cert"}));
  // A malformed ID withholds the certificate as well, and an empty certificate counts as none.
  EXPECT_EQ(RegistrationRequest::make("12345", std::string("cert"), true), RegistrationRequest{});
  EXPECT_EQ(RegistrationRequest::make("123456789", std::string(""), false), RegistrationRequest{});
  EXPECT_EQ(RegistrationRequest::make("123456789", none, false), RegistrationRequest{});
  EXPECT_EQ(RegistrationRequest::make("123456789", none, true), (RegistrationRequest{"123456789", none}));
  EXPECT_EQ(RegistrationRequest::make("1234", none, true), RegistrationRequest{});
}

TEST(SignalingError, TextsFollowDiagnostics) {
  EXPECT_EQ(SignalingError::timedOut("challenge").userText(false), "Tamberlowen did not answer in time. Try again.");
  EXPECT_EQ(SignalingError::timedOut("challenge").userText(true), "Timed out waiting for challenge.");
  EXPECT_EQ(SignalingError::handshakeFailed("x").userText(true), "Signaling handshake failed: x");
  // The detail text stays out of the sentence for users; the flag chooses the diagnostic wording.
  EXPECT_EQ(SignalingError::socketClosed("socket torn down").userText(false),
            "The connection to Tamberlowen closed. Reconnecting.");
  EXPECT_EQ(SignalingError::notConnected().userText(true), "Not connected to Tamberlowen.");
  EXPECT_EQ(SignalingState::authenticated("123456789").description(), "authenticated 123456789");
  // The delay takes part in the comparison, so two waits of different length are different states.
  EXPECT_NE(SignalingState::waitingToRetry(1), SignalingState::waitingToRetry(2));
}

}  // namespace
}  // namespace farhand
