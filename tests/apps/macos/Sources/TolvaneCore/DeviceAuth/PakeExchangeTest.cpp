/*
 * Runs both sides of the access-code exchange in one process by passing each step's message
 * straight to the other side. The controller starts with an empty step, the host answers, the
 * controller completes and sends a last message, and the host completes on receiving it. Other
 * tests cover a wrong code, refused input and moving the owner of the core's handle.
 */
#include <gtest/gtest.h>

#include "TolvaneCore/PakeExchange.h"
#include "TolvaneCore/TolvaneCoreError.h"
#include "WrapperTestKey.h"

namespace {

using TolvaneCore::PakeExchange;
using TolvaneCore::PakeMessage;
using TolvaneCore::TolvaneCoreError;
using wrapper_test::TestSigner;

constexpr const char *kDeviceID = "123456789";
constexpr const char *kSessionID = "0123456789abcdef0123456789abcdef";

// Gives back a "no error" error when the body does not throw, so the caller's comparison fails
// with a readable message. Exceptions of other types pass through.
TolvaneCoreError errorOf(const std::function<void()> &body) {
  try {
    body();
  } catch (const TolvaneCoreError &error) {
    return error;
  }
  return TolvaneCoreError("no error");
}

TEST(PakeExchangeWrapper, CompletesAndReportsPeerKeys) {
  TestSigner controllerKey, hostKey;
  // The two sides spell the code differently, in lower case with dashes and in plain upper case,
  // and must still agree.
  auto controller = PakeExchange::controller("abcd-1234-efgh", kDeviceID, kSessionID, controllerKey.canonical());
  auto host = PakeExchange::host("ABCD1234EFGH", kDeviceID, kSessionID, hostKey.compressed());
  EXPECT_EQ(controller.role(), TolvaneCore::SessionRole::Controller);

  const auto step1 = controller.step(std::nullopt);
  ASSERT_TRUE(step1);
  EXPECT_EQ(step1->step, 1);
  // The controller has only sent so far, so it knows nothing of its peer.
  EXPECT_FALSE(controller.peerPublicKey());
  const auto step2 = host.step(step1);
  // The host can name its peer after the first message but is not complete until the third, so a
  // present peer key is no proof that the exchange finished.
  EXPECT_EQ(host.peerPublicKey(), controllerKey.canonical());
  EXPECT_FALSE(host.isComplete());
  const auto step3 = controller.step(step2);
  EXPECT_TRUE(controller.isComplete());
  // The key is reported in the encoding the host supplied: compressed here, not turned into the
  // canonical form.
  EXPECT_EQ(controller.peerPublicKey(), hostKey.compressed());
  // The last step completes the host and leaves nothing to send back, so an empty result is not a
  // failure.
  EXPECT_FALSE(host.step(step3).has_value());
  EXPECT_TRUE(host.isComplete());

  // Repeating the last message raises an error but does not undo the completion.
  const auto finished = errorOf([&] { host.step(step3); });
  EXPECT_EQ(finished.message(), "the exchange has already finished");
  EXPECT_TRUE(host.isComplete());
}

TEST(PakeExchangeWrapper, WrongCodeIsAnAuthenticationFailure) {
  TestSigner controllerKey, hostKey;
  auto controller = PakeExchange::controller("ABCD1234EFGH", kDeviceID, kSessionID, controllerKey.canonical());
  auto host = PakeExchange::host("ABCD1234EFGX", kDeviceID, kSessionID, hostKey.canonical());
  // The codes differ in their last character, yet the host still answers step 1; the mismatch
  // shows when the controller checks step 2.
  const auto step2 = host.step(controller.step(std::nullopt));
  const auto error = errorOf([&] { controller.step(step2); });
  EXPECT_EQ(error, TolvaneCoreError("confirmation failed: the access code does not match", "authentication"));
  EXPECT_TRUE(error.isAuthenticationFailure());
  EXPECT_FALSE(controller.isComplete());
  EXPECT_FALSE(controller.peerPublicKey());
}

TEST(PakeExchangeWrapper, RefusesBadStepsAndCreation) {
  TestSigner key;
  auto controller = PakeExchange::controller("ABCD1234EFGH", kDeviceID, kSessionID, key.canonical());
  // Steps 4 and 0 lie just outside the range on either side.
  EXPECT_EQ(errorOf([&] {
              controller.step(PakeMessage{4, "AAAA"});
            }),
            TolvaneCoreError("a pake step must be 1, 2 or 3"));
  EXPECT_EQ(errorOf([&] {
              controller.step(PakeMessage{0, "AAAA"});
            }),
            TolvaneCoreError("a pake step must be 1, 2 or 3"));
  // Nothing reached the core: the exchange still begins.
  EXPECT_TRUE(controller.step(std::nullopt).has_value());

  // One sentence serves a bad code, an empty device ID and an unreadable key, so the caller cannot
  // tell from it which of them was refused.
  const TolvaneCoreError refused("the shared core refused the access code, the session context or the device key");
  EXPECT_EQ(errorOf([&] { PakeExchange::host("--", kDeviceID, kSessionID, key.canonical()); }), refused);
  EXPECT_EQ(errorOf([&] { PakeExchange::host("ABCD1234EFGH", "", kSessionID, key.canonical()); }), refused);
  EXPECT_EQ(errorOf([&] { PakeExchange::host("ABCD1234EFGH", kDeviceID, kSessionID, "not base64"); }), refused);
}

TEST(PakeExchangeWrapper, MovingKeepsOneOwner) {
  TestSigner key;
  auto first = PakeExchange::controller("ABCD1234EFGH", kDeviceID, kSessionID, key.canonical());
  PakeExchange second = std::move(first);
  // The moved-from object gives up its handle, so the two destructors cannot release the same
  // exchange, and the new owner can still begin it.
  EXPECT_EQ(first.handle(), nullptr);
  EXPECT_NE(second.handle(), nullptr);
  EXPECT_TRUE(second.step(std::nullopt).has_value());
}

TEST(PakeMessageWrapper, WireStep) {
  EXPECT_EQ((PakeMessage{2, "x"}.wireStep()), 2);
  EXPECT_FALSE((PakeMessage{0, "x"}.wireStep()));
  EXPECT_FALSE((PakeMessage{4, "x"}.wireStep()));
  EXPECT_TRUE(PakeMessage::inSteps(3));
  EXPECT_FALSE(PakeMessage::inSteps(-1));
}

}  // namespace
