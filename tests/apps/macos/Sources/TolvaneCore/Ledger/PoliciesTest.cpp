// GuessPolicy, ConsentPolicy and GuessLedgerBook driven through the real core.
#include <gtest/gtest.h>

#include "../DeviceAuth/WrapperTestKey.h"
#include "TolvaneCore/ConsentPolicy.h"
#include "TolvaneCore/GuessLedgerBook.h"
#include "TolvaneCore/GuessPolicy.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace {

using namespace TolvaneCore;

// A quarter second is exact in binary, so the conversion to kNowMs involves no rounding doubt.
const CoreDate kNow{CoreSeconds(1'700'000'000.25)};
constexpr std::int64_t kNowMs = 1'700'000'000'250;

CoreDate later(double seconds) { return kNow + CoreSeconds(seconds); }

TEST(GuessPolicyWrapper, FifthFailureOfARunLocksTheControllerOut) {
  GuessLedger ledger;
  for (int failure = 1; failure <= 4; ++failure) {
    // Each decision carries a new ledger, which has to be passed to the next call; without the
    // assignment below, the run would start again at one failure.
    GuessDecision decision = GuessPolicy::replySent(ledger, later(failure));
    EXPECT_TRUE(decision.isAllowed());
    EXPECT_EQ(decision.retryAfterMs(), 0);
    ledger = decision.ledger();
  }
  GuessDecision fifth = GuessPolicy::replySent(ledger, later(5));
  EXPECT_FALSE(fifth.isAllowed());
  // The fifth failure falls at +5 s and locks for 60 s, so the lock ends at +65 s. The admit()
  // calls below test both sides of that edge: 64.999 is refused and 65 is allowed.
  EXPECT_EQ(fifth.retryAfterMs(), 60'000);
  EXPECT_DOUBLE_EQ(fifth.retryAfter(), 60.0);
  EXPECT_EQ(fifth.ledger().controller.failures, 5);
  EXPECT_EQ(fifth.ledger().controller.lastFailureMs, kNowMs + 5'000) << "dates pass as whole milliseconds";
  EXPECT_FALSE(fifth.ledger().controller.failureTimesMs.has_value()) << "the core leaves empty lists out";
  // The host counter keeps a time for each of the five failures, while the controller's list is
  // absent.
  EXPECT_EQ(fifth.ledger().host.failureTimesMs->size(), 5u);

  EXPECT_FALSE(GuessPolicy::admit(fifth.ledger(), later(64.999)).isAllowed());
  EXPECT_TRUE(GuessPolicy::admit(fifth.ledger(), later(65)).isAllowed());

  // A confirmation is accepted at +6 s, while the lock still runs. It clears the controller's
  // counter fully, but the host's still holds 4 after the five failures.
  GuessDecision confirmed = GuessPolicy::confirmed(fifth.ledger(), later(6));
  EXPECT_TRUE(confirmed.isAllowed());
  EXPECT_EQ(confirmed.ledger().controller, GuessCounter{});
  EXPECT_EQ(confirmed.ledger().host.failures, 4);
}

TEST(GuessPolicyWrapper, CoreRefusalIsRaisedWithItsSentence) {
  GuessLedger ledger;
  // The wrapper stores a negative count without complaint; the core is what refuses it, and its
  // message names the field.
  ledger.controller.failures = -1;
  try {
    GuessPolicy::admit(ledger, kNow);
    FAIL() << "no error raised";
  } catch (const TolvaneCoreError &error) {
    EXPECT_TRUE(error.message().starts_with("ledger: controller.failures")) << error.message();
    EXPECT_FALSE(error.kind().has_value());
  }
}

TEST(ConsentPolicyWrapper, SecondPromptForOneControllerStopsFurtherPrompts) {
  GuessLedger ledger;
  ConsentDecision first = ConsentPolicy::prompted(ledger, kNow);
  EXPECT_TRUE(first.shouldPrompt());
  // The second prompt comes at +100 s and is told to wait 500 s, which ends 600 s after the first.
  ConsentDecision second = ConsentPolicy::prompted(first.ledger(), later(100));
  EXPECT_FALSE(second.shouldPrompt());
  EXPECT_EQ(second.retryAfterMs(), 500'000);
  // Both prompts stand as declines already, though no answer was given; it takes allowed() to
  // clear them.
  EXPECT_EQ(second.ledger().controller.declineTimesMs, (GuessCounter::Times{kNowMs, kNowMs + 100'000}));

  ConsentDecision allowed = ConsentPolicy::allowed(second.ledger(), later(101));
  EXPECT_TRUE(allowed.shouldPrompt());
  EXPECT_FALSE(allowed.ledger().controller.declineTimesMs.has_value());
  // Allowing leaves the host only the time of the first prompt, so a further prompt is admitted at
  // +102 s.
  EXPECT_EQ(allowed.ledger().host.promptTimesMs, (GuessCounter::Times{kNowMs}));
  EXPECT_TRUE(ConsentPolicy::admit(allowed.ledger(), later(102)).shouldPrompt());
}

TEST(GuessLedgerBookWrapper, PrunesToCanonicalKeysAndDropsTheRest) {
  const wrapper_test::TestSigner controller;
  GuessCounter active;
  active.lastFailureMs = kNowMs;
  active.failureTimesMs = GuessCounter::Times{};
  GuessCounter idle;
  // 86,400,000 ms is 24 hours, which makes this entry old enough to be dropped.
  idle.lastFailureMs = kNowMs - 86'400'000;
  // One entry for each outcome: the idle host is dropped, the compressed key is kept under its
  // canonical form, and the unreadable key is dropped although its counter is active.
  const GuessLedgerBook::Counters book{
      {std::string(GuessLedger::hostKey), idle}, {controller.compressed(), active}, {"not a key", active}};

  GuessCounter expected = active;
  // The empty list comes back absent, so the result equals the active counter in all but that
  // field.
  expected.failureTimesMs.reset();
  EXPECT_EQ(GuessLedgerBook::pruned(book, kNow), (GuessLedgerBook::Counters{{controller.canonical(), expected}}));
  EXPECT_TRUE(GuessLedgerBook::pruned({}, kNow).empty());
}

}  // namespace
