// The wrapper's JSON form of counters and ledgers, which differs on purpose from the core's.
#include <gtest/gtest.h>

#include "TolvaneCore/GuessLedger.h"

namespace {

using nlohmann::json;
using TolvaneCore::GuessCounter;
using TolvaneCore::GuessLedger;

TEST(GuessCounterJson, WritesEveryPresentListEvenEmptyAndOmitsAbsentOnes) {
  // Three list states in one counter: an empty list is written as [], a filled one with its
  // values, and the unset declineTimesMs leaves no key. The keys come out in alphabetical order
  // because nlohmann::json sorts them.
  GuessCounter counter;
  counter.failures = 2;
  counter.failureTimesMs = GuessCounter::Times{};
  counter.promptTimesMs = GuessCounter::Times{5, 6};
  EXPECT_EQ(json(counter).dump(),
            R"({"failureTimesMs":[],"failures":2,"lastFailureMs":0,"lockedUntilMs":0,"promptTimesMs":[5,6]})");
  EXPECT_EQ(json(counter).get<GuessCounter>(), counter);
}

TEST(GuessCounterJson, AbsentAndEmptyListsDiffer) {
  GuessCounter absent;
  GuessCounter empty;
  empty.declineTimesMs = GuessCounter::Times{};
  EXPECT_NE(absent, empty);
  EXPECT_EQ(
      json::parse(R"({"failures":0,"lastFailureMs":0,"lockedUntilMs":0,"declineTimesMs":null})").get<GuessCounter>(),
      absent);
}

TEST(GuessCounterJson, RequiresTheThreeWholeNumbers) {
  // Each number is left out once. The others fail on a fraction, on a value one above the int64
  // maximum, on a text inside a list and on an array in place of the object.
  for (const char *text :
       {R"({"lastFailureMs":0,"lockedUntilMs":0})", R"({"failures":0,"lockedUntilMs":0})",
        R"({"failures":0,"lastFailureMs":0})", R"({"failures":1.5,"lastFailureMs":0,"lockedUntilMs":0})",
        R"({"failures":0,"lastFailureMs":9223372036854775808,"lockedUntilMs":0})",
        R"({"failures":0,"lastFailureMs":0,"lockedUntilMs":0,"failureTimesMs":[1,"2"]})", "[]"}) {
    EXPECT_THROW(json::parse(text).get<GuessCounter>(), json::exception) << text;
  }
  // Negative numbers down to the int64 minimum are read, and the unknown key "x" is ignored.
  auto read = json::parse(R"({"failures":-1,"lastFailureMs":-9223372036854775808,"lockedUntilMs":0,"x":true})")
                  .get<GuessCounter>();
  EXPECT_EQ(read.failures, -1) << "the wrapper holds what the core would refuse";
  EXPECT_EQ(read.lastFailureMs, INT64_MIN);
}

TEST(GuessLedgerJson, RequiresBothCountersAndFillsMissingOnesWhenBuilt) {
  // The host counter is missing from this text.
  EXPECT_THROW(json::parse(R"({"controller":{"failures":0,"lastFailureMs":0,"lockedUntilMs":0}})").get<GuessLedger>(),
               json::exception);
  GuessCounter host;
  host.failures = 3;
  // The constructor turns the absent controller into a zeroed counter, so the ledger writes both
  // and can be read back.
  const GuessLedger ledger(std::nullopt, host);
  EXPECT_EQ(ledger.controller, GuessCounter{});
  EXPECT_EQ(json(ledger).get<GuessLedger>(), ledger);
  EXPECT_EQ(GuessLedger::hostKey, "host");
}

}  // namespace
