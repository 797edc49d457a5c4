// The guess-ledger exports driven as session coordination drives them: each reply's ledger is the
// next call's argument.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tolvane_core.h"

namespace {

using Json = nlohmann::json;
using Export = char *(*)(const char *, size_t, int64_t);

std::string call_text(Export fn, const std::string &ledger, int64_t now) {
  char *reply = fn(ledger.data(), ledger.size(), now);
  std::string text = reply ? reply : "<null>";
  tolvane_string_free(reply);
  return text;
}

Json call(Export fn, const Json &ledger, int64_t now) {
  Json reply = Json::parse(call_text(fn, ledger.dump(), now));
  EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  return reply;
}

Json counter(uint32_t failures, int64_t last, int64_t locked, std::vector<int64_t> failure_times = {}) {
  Json object{{"failures", failures}, {"lastFailureMs", last}, {"lockedUntilMs", locked}};
  if (!failure_times.empty()) object["failureTimesMs"] = failure_times;
  return object;
}

constexpr int64_t kT0 = 1'700'000'000'000;
constexpr int64_t kHour = 3'600'000;

// One controller's failures, each charged right when the previous lock-out ends.
TEST(GuessExports, LockOutLadderGrowsWithEachFailureOfARun) {
  // Expected lock-out after failure n, in milliseconds: four are free, the fifth costs a minute,
  // and each further one doubles it up to an hour. The tenth gives 60'000 * 32 = 1'920'000; the
  // eleventh would give 3'840'000 and is held at 3'600'000.
  const int64_t expected_lock_out[] = {0,       0,       0,         0,         60'000,    120'000,  240'000,
                                       480'000, 960'000, 1'920'000, 3'600'000, 3'600'000, 3'600'000};
  Json ledger = Json::object();
  int64_t now = kT0;
  for (uint32_t n = 1; n <= std::size(expected_lock_out); ++n) {
    // Keep the host budget out of the way: this ladder is about the controller alone.
    ledger["host"] = Json::object();
    Json reply = call(tolvane_pake_guess_reply_sent, ledger, now);
    const int64_t lock_out = expected_lock_out[n - 1];
    EXPECT_EQ(reply["ledger"]["controller"]["failures"], n);
    EXPECT_EQ(reply["allowed"], lock_out == 0) << "failure " << n;
    EXPECT_EQ(reply["retryAfterMs"], lock_out) << "failure " << n;
    if (lock_out != 0) {
      EXPECT_EQ(reply["ledger"]["controller"]["lockedUntilMs"], now + lock_out);
      // Admit only reads the ledger, so both probes can use the same reply without moving the run
      // on.
      Json before_end = call(tolvane_pake_guess_admit, reply["ledger"], now + lock_out - 1);
      EXPECT_EQ(before_end["retryAfterMs"], 1);
      Json at_end = call(tolvane_pake_guess_admit, reply["ledger"], now + lock_out);
      EXPECT_EQ(at_end["allowed"], true) << "admit at exactly lockedUntilMs allows";
    }
    ledger = reply["ledger"];
    // The next failure comes a second later or right at the lock-out end; either way the quiet gap
    // stays under fifteen minutes and the run goes on.
    now += lock_out == 0 ? 1'000 : lock_out;
  }
}

TEST(GuessExports, FirstFailureCountsOneAndKeepsAnEarlierLockOutEnd) {
  Json ledger{{"controller", counter(0, 0, 12'345)}};
  Json reply = call(tolvane_pake_guess_reply_sent, ledger, kT0);
  EXPECT_EQ(reply["allowed"], true);
  // 12'345 is long past at kT0, but a free failure leaves the stored end alone instead of zeroing
  // it. Only the host's counter gains a list of failure times.
  EXPECT_EQ(reply["ledger"]["controller"], counter(1, kT0, 12'345));
  EXPECT_EQ(reply["ledger"]["host"], counter(1, kT0, 0, {kT0}));
}

TEST(GuessExports, QuietRunGapContinuesAtExactlyFifteenMinutesAndRestartsAfter) {
  // Four failures, the latest at kT0; the lock-out end (kT0 - 5) is earlier, so the gap runs from kT0.
  Json ledger{{"controller", counter(4, kT0, kT0 - 5)}};
  // 900'000 ms is fifteen minutes: at exactly that gap the fourth failure is followed by a fifth,
  // one millisecond more starts a new run at 1.
  EXPECT_EQ(call(tolvane_pake_guess_reply_sent, ledger, kT0 + 900'000)["ledger"]["controller"]["failures"], 5);
  EXPECT_EQ(call(tolvane_pake_guess_reply_sent, ledger, kT0 + 900'001)["ledger"]["controller"]["failures"], 1);
  // A lock-out that ends later than the latest failure moves the gap's start to its end.
  Json locked{{"controller", counter(7, kT0, kT0 + 240'000)}};
  // The gap starts at kT0 + 240'000, so its last continuing moment is 240'000 + 900'000 =
  // 1'140'000 ms after kT0.
  EXPECT_EQ(call(tolvane_pake_guess_reply_sent, locked, kT0 + 1'140'000)["ledger"]["controller"]["failures"], 8);
  EXPECT_EQ(call(tolvane_pake_guess_reply_sent, locked, kT0 + 1'140'001)["ledger"]["controller"]["failures"], 1);
}

TEST(GuessExports, RefusalWaitsForTheLongerOfControllerAndHostLocks) {
  // Twenty failures inside the hour, the oldest at kT0 - 3'600'000 + 500'000, so the host frees up
  // 500'000 ms after kT0. The controller's lock has only 30'000 left, and the longer wait wins.
  // The host's stored lockedUntilMs is 0, so its wait comes from the list of times.
  std::vector<int64_t> host_times;
  for (int i = 0; i < 20; ++i)
    host_times.push_back(kT0 - kHour + 500'000 + i);
  Json ledger{{"controller", counter(5, kT0, kT0 + 30'000)}, {"host", counter(20, kT0, 0, host_times)}};
  Json reply = call(tolvane_pake_guess_admit, ledger, kT0);
  EXPECT_EQ(reply["allowed"], false);
  EXPECT_EQ(reply["retryAfterMs"], 500'000);
  EXPECT_EQ(reply["ledger"], ledger) << "admit returns the ledger as read";
}

TEST(GuessExports, HostBudgetRefusesFromTheTwentiethFailureUntilTheOldestLeavesTheHour) {
  Json host = Json::object();
  Json reply;
  for (int i = 0; i < 20; ++i) {
    // A different, clean controller each time: only the host-wide counter accumulates.
    reply = call(tolvane_pake_guess_reply_sent, Json{{"host", host}}, kT0 + i * 60'000);
    host = reply["ledger"]["host"];
    EXPECT_EQ(reply["allowed"], i < 19) << "failure " << i + 1;
  }
  // The time of the twentieth failure, nineteen minutes after the first; the wait for the first to
  // age out is 3'600'000 - 1'140'000 = 2'460'000 ms.
  const int64_t now = kT0 + 19 * 60'000;
  EXPECT_EQ(reply["retryAfterMs"], kT0 + kHour - now);
  EXPECT_EQ(host["failures"], 20);
  EXPECT_EQ(host["lockedUntilMs"], kT0 + kHour);

  Json clean_controller{{"host", host}};
  EXPECT_EQ(call(tolvane_pake_guess_admit, clean_controller, kT0 + kHour - 1)["retryAfterMs"], 1);
  EXPECT_EQ(call(tolvane_pake_guess_admit, clean_controller, kT0 + kHour)["allowed"], true)
      << "a failure exactly an hour old no longer counts";

  // The host drops to nineteen, so its lock is lifted at once. lastFailureMs still reads the time
  // of the failure given back; it does not fall back to the one before.
  Json confirmed = call(tolvane_pake_guess_confirmed, clean_controller, now);
  EXPECT_EQ(confirmed["allowed"], true) << "confirmed gives one failure back";
  EXPECT_EQ(confirmed["ledger"]["host"]["failures"], 19);
  EXPECT_EQ(confirmed["ledger"]["host"]["lockedUntilMs"], 0);
  EXPECT_EQ(confirmed["ledger"]["host"]["lastFailureMs"], now);

  // Starts again from the ledger with twenty failures, not from the confirmed one. The list holds
  // at most twenty times, so adding one pushes out kT0 and the next, kT0 + 60'000, comes first.
  Json twenty_first = call(tolvane_pake_guess_reply_sent, clean_controller, now + 1);
  EXPECT_EQ(twenty_first["ledger"]["host"]["failureTimesMs"].size(), 20u);
  EXPECT_EQ(twenty_first["ledger"]["host"]["failureTimesMs"][0], kT0 + 60'000) << "the oldest is dropped";
}

TEST(GuessExports, ConfirmedClearsTheControllerAndKeepsConsentLists) {
  // The host has no failure to give back, and its count stays at 0 instead of wrapping below it.
  Json ledger{
      {"controller", {{"failures", 3}, {"lastFailureMs", kT0}, {"lockedUntilMs", 7}, {"declineTimesMs", {kT0}}}},
      {"host", {{"failures", 0}, {"lastFailureMs", 0}, {"lockedUntilMs", 0}, {"promptTimesMs", {kT0 - 1}}}}};
  Json reply = call(tolvane_pake_guess_confirmed, ledger, kT0);
  EXPECT_EQ(
      reply.dump(),
      R"({"allowed":true,"ledger":{"controller":{"declineTimesMs":[1700000000000],"failures":0,"lastFailureMs":0,)"
      R"("lockedUntilMs":0},"host":{"failures":0,"lastFailureMs":0,"lockedUntilMs":0,"promptTimesMs":[1699999999999]}},)"
      R"("ok":true,"retryAfterMs":0})");
}

TEST(GuessExports, AbsentBlankAndEmptyObjectLedgersAreAllZero) {
  const std::string zero =
      R"({"allowed":true,"ledger":{"controller":{"failures":0,"lastFailureMs":0,"lockedUntilMs":0},)"
      R"("host":{"failures":0,"lastFailureMs":0,"lockedUntilMs":0}},"ok":true,"retryAfterMs":0})";
  char *absent = tolvane_pake_guess_admit(nullptr, 0, kT0);
  EXPECT_EQ(std::string(absent), zero);
  tolvane_string_free(absent);
  // Blank text stands for an absent ledger here. Unknown members are ignored and not written back,
  // and an empty list vanishes from the reply.
  for (const char *text : {"", "   ", " \t\r\n", "{}", R"({"controller":{},"host":{"failureTimesMs":[]}})",
                           R"({"extra":[1,2],"controller":{"unknown":"x","failureTimesMs":[]}})"}) {
    EXPECT_EQ(call_text(tolvane_pake_guess_admit, text, kT0), zero) << text;
  }
}

TEST(GuessExports, RefusesLedgersWithMistypedOrOutOfRangeValues) {
  struct Case {
    const char *ledger;
    const char *error_prefix;
  };
  // 4294967296 and 9223372036854775808 are each one above the 32-bit unsigned and 64-bit signed
  // maximum. 1.0 is refused although it is whole, since only integer notation is taken. A repeated
  // member is an error, where a plain nlohmann parse would keep just one of the two values.
  const Case cases[] = {
      {"not json", "ledger: parse error"},
      {"[]", "ledger: expected a ledger object"},
      {R"({"controller":[]})", "ledger: controller: expected a counter object"},
      {R"({"controller":{"failures":-1}})", "ledger: controller.failures"},
      {R"({"controller":{"failures":4294967296}})", "ledger: controller.failures"},
      {R"({"controller":{"failures":1.0}})", "ledger: controller.failures"},
      {R"({"host":{"lastFailureMs":"5"}})", "ledger: host.lastFailureMs"},
      {R"({"host":{"lockedUntilMs":9223372036854775808}})", "ledger: host.lockedUntilMs"},
      {R"({"host":{"failureTimesMs":[1,null]}})", "ledger: host.failureTimesMs"},
      {R"({"host":{"promptTimesMs":{}}})", "ledger: host.promptTimesMs"},
      {R"({"controller":{"failures":1,"failures":2}})", "ledger: controller.failures: member given twice"},
      {R"({"host":{},"host":{}})", "ledger: host: member given twice"},
      {R"({"host":{}} {})", "ledger: parse error"},
  };
  for (const auto &c : cases) {
    Json reply = Json::parse(call_text(tolvane_pake_guess_admit, c.ledger, kT0));
    EXPECT_EQ(reply["ok"], false) << c.ledger;
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with(c.error_prefix)) << c.ledger << " -> " << reply.dump();
    EXPECT_FALSE(reply.contains("kind"));
  }
}

TEST(GuessExports, AcceptsTheExtremesOfEveryRange) {
  // The lock-out end equals the clock, so the gap is zero and the run continues: without
  // saturation the count would wrap to 0, the end would pass INT64_MAX, and INT64_MAX - INT64_MIN
  // would overflow in the second call.
  Json ledger{{"controller", counter(4'294'967'295u, INT64_MIN, INT64_MAX)}};
  Json reply = call(tolvane_pake_guess_reply_sent, ledger, INT64_MAX);
  EXPECT_EQ(reply["ledger"]["controller"]["failures"], 4'294'967'295u) << "the count saturates";
  EXPECT_EQ(reply["ledger"]["controller"]["lockedUntilMs"], INT64_MAX) << "the lock-out end saturates";
  Json from_the_past = call(tolvane_pake_guess_admit, ledger, INT64_MIN);
  EXPECT_EQ(from_the_past["retryAfterMs"], INT64_MAX) << "the wait saturates";
}

TEST(GuessExports, ArgumentFaultsNameLedgerJson) {
  char *reply = tolvane_pake_guess_admit(nullptr, 5, kT0);
  EXPECT_STREQ(reply, R"({"error":"argument ledger_json is null but has length 5","ok":false})");
  tolvane_string_free(reply);
  // 0xFF occurs in no valid UTF-8 text.
  const char bad[] = {'{', '\xFF', '}'};
  reply = tolvane_pake_guess_reply_sent(bad, sizeof bad, kT0);
  EXPECT_STREQ(reply, R"({"error":"argument ledger_json is not valid UTF-8","ok":false})");
  tolvane_string_free(reply);
  // A NUL is valid UTF-8, so it needs a check of its own. The length comes from sizeof, as strlen
  // would stop in front of it.
  const char nul[] = {'{', '\0', '}'};
  reply = tolvane_consent_admit(nul, sizeof nul, kT0);
  EXPECT_STREQ(reply, R"({"error":"argument ledger_json contains a NUL byte","ok":false})");
  tolvane_string_free(reply);
}

}  // namespace
