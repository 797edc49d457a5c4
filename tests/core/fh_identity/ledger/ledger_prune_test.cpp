// Pruning's ordering and limits, with a stand-in key rule: keys starting with "k" are device keys
// whose canonical form is their upper-case spelling.
#include "fh_identity/ledger_prune.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace {

using fh_identity::ledger::prune_with;
using fh_identity::pake::CounterBook;
using fh_identity::pake::GuessCounter;

constexpr int64_t kNow = 1'700'000'000'000;
// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr int64_t kDay = 86'400'000;

// Answers nullopt for a key that is not a device key, the empty key included. "host" is refused
// here too, so it survives pruning only because prune_with treats it separately. The cast to
// unsigned char is needed because toupper is undefined for negative char values.
std::optional<std::string> upper_k_keys(std::string_view key) {
  if (key.empty() || (key[0] != 'k' && key[0] != 'K')) return std::nullopt;
  std::string canonical(key);
  for (char &c : canonical)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return canonical;
}

GuessCounter active_at(int64_t time) {
  GuessCounter counter;
  counter.last_failure_ms = time;
  return counter;
}

// Zero padding makes text order agree with number order, so K009 sorts before K010. The keys are
// already upper case, so pruning does not rename them.
std::string key(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "K%03d", i);
  return text;
}

TEST(LedgerPrune, IdleBoundaryIsExactlyOneDay) {
  // K1 is idle for exactly one day and goes; K2 is one millisecond younger and stays. K3 has no
  // times at all and goes.
  CounterBook book{{"K1", active_at(kNow - kDay)}, {"K2", active_at(kNow - kDay + 1)}, {"K3", GuessCounter{}}};
  CounterBook pruned = prune_with(book, kNow, upper_k_keys);
  EXPECT_EQ(pruned, (CounterBook{{"K2", active_at(kNow - kDay + 1)}}));
  // With now set to kDay, activity 0 is exactly one day old, which lands on the boundary and is
  // dropped.
  EXPECT_TRUE(prune_with({{"K3", GuessCounter{}}}, kDay, upper_k_keys).empty()) << "no times at all is activity 0";
}

TEST(LedgerPrune, EveryListCountsAsActivity) {
  // Walks the three time lists through member pointers. Each holds one entry past the idle limit
  // and one recent entry, so the counter survives only if the newest entry decides.
  for (auto list : {&GuessCounter::failure_times_ms, &GuessCounter::decline_times_ms, &GuessCounter::prompt_times_ms}) {
    GuessCounter counter;
    (counter.*list) = {kNow - 2 * kDay, kNow - 3};
    EXPECT_EQ(counter.last_activity_ms(), kNow - 3);
    EXPECT_EQ(prune_with({{"K", counter}}, kNow, upper_k_keys).size(), 1u);
  }
}

// Merging keeps the larger failure count, 7 and not the sum 9, and the later of each single time.
// The prompt times become a sorted union in which the shared 4 appears once.
TEST(LedgerPrune, MergesCountersThatShareACanonicalKey) {
  GuessCounter lower;
  lower.failures = 2;
  lower.last_failure_ms = kNow - 1;
  lower.locked_until_ms = 5;
  lower.prompt_times_ms = {9, 4};
  GuessCounter upper;
  upper.failures = 7;
  upper.last_failure_ms = kNow - 9;
  upper.locked_until_ms = 6;
  upper.prompt_times_ms = {4, 8};
  GuessCounter merged;
  merged.failures = 7;
  merged.last_failure_ms = kNow - 1;
  merged.locked_until_ms = 6;
  merged.prompt_times_ms = {4, 8, 9};
  EXPECT_EQ(prune_with({{"ka", lower}, {"KA", upper}}, kNow, upper_k_keys), (CounterBook{{"KA", merged}}));
}

TEST(LedgerPrune, AtTheLimitTiesAreBrokenByKeyAndTheGreaterKeyIsDropped) {
  CounterBook book{{"host", active_at(kNow)}};
  for (int i = 0; i < 254; ++i)
    book[key(i)] = active_at(kNow - 10 - i);
  // Two controllers with equal activity compete for the last place.
  book["K900"] = active_at(kNow - 5'000);
  // The book now holds 1 host, 254 recent controllers and these two, 257 in all against a limit of
  // 256. The oldest of the 254 is at kNow - 263, so only these two are at risk.
  book["K901"] = active_at(kNow - 5'000);
  CounterBook pruned = prune_with(book, kNow, upper_k_keys);
  EXPECT_EQ(pruned.size(), 256u);
  EXPECT_TRUE(pruned.contains("K900"));
  EXPECT_FALSE(pruned.contains("K901"));
  EXPECT_TRUE(pruned.contains("host"));
}

// The host is idle for exactly a day and is dropped, so all 256 places go to controllers. Activity
// falls as the number rises, which makes K255 the last one kept and K256 the first one lost.
TEST(LedgerPrune, IdleHostLeavesRoomForOneMoreController) {
  CounterBook book{{"host", active_at(kNow - kDay)}};
  for (int i = 0; i < 300; ++i)
    book[key(i)] = active_at(kNow - i);
  CounterBook pruned = prune_with(book, kNow, upper_k_keys);
  EXPECT_EQ(pruned.size(), 256u);
  EXPECT_FALSE(pruned.contains("host"));
  EXPECT_TRUE(pruned.contains(key(255)));
  EXPECT_FALSE(pruned.contains(key(256)));
}

// Both keys are active right now, so idleness cannot remove them. They go because neither is the
// exact host key and the key rule refuses both.
TEST(LedgerPrune, OnlyTheExactHostKeyIsTheHost) {
  CounterBook pruned = prune_with({{"HOST", active_at(kNow)}, {"host ", active_at(kNow)}}, kNow, upper_k_keys);
  EXPECT_TRUE(pruned.empty());
}

// Subtracting a day from INT64_MIN would overflow, which is undefined for signed integers. With
// the cut-off held at INT64_MIN, activity one millisecond later is still newer and is kept.
TEST(LedgerPrune, SaturatesTheCutOffAtTheStartOfTime) {
  CounterBook book{{"K", active_at(INT64_MIN + 1)}};
  EXPECT_EQ(prune_with(book, INT64_MIN, upper_k_keys).size(), 1u);
}

}  // namespace
