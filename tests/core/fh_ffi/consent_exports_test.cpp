// The consent-prompt exports driven as the host drives them, ledgers carried from reply to call.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tolvane_core.h"

namespace {

using Json = nlohmann::json;
using Export = char *(*)(const char *, size_t, int64_t);

Json call(Export fn, const Json &ledger, int64_t now) {
  const std::string text = ledger.dump();
  char *raw = fn(text.data(), text.size(), now);
  Json reply = Json::parse(raw);
  tolvane_string_free(raw);
  EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
  return reply;
}

constexpr int64_t kT0 = 1'700'000'000'000;
// Ten minutes in milliseconds: a decline or prompt counts while it is younger than this.
constexpr int64_t kWindow = 600'000;

// The host's book for a few controllers, as session coordination keeps it.
struct Book {
  Json host = Json::object();
  std::map<std::string, Json> controllers;

  Json ledger(const std::string &controller) const {
    auto found = controllers.find(controller);
    return Json{{"controller", found == controllers.end() ? Json::object() : found->second}, {"host", host}};
  }
  // Stores both halves of the returned ledger: the controller's half under its own name, the
  // host's half shared, so a prompt for one controller is seen by the next call for another.
  Json apply(Export fn, const std::string &controller, int64_t now) {
    Json reply = call(fn, ledger(controller), now);
    controllers[controller] = reply["ledger"]["controller"];
    host = reply["ledger"]["host"];
    return reply;
  }
};

TEST(ConsentExports, CleanLedgerIsPrompted) {
  // A null ledger of length 0 is a clean one. The exact text also fixes the key order and that
  // empty time lists are left out.
  char *raw = tolvane_consent_admit(nullptr, 0, kT0);
  EXPECT_STREQ(raw, R"({"ledger":{"controller":{"failures":0,"lastFailureMs":0,"lockedUntilMs":0},)"
                    R"("host":{"failures":0,"lastFailureMs":0,"lockedUntilMs":0}},"ok":true,"prompt":true,)"
                    R"("retryAfterMs":0})");
  tolvane_string_free(raw);
}

TEST(ConsentExports, TwoDeclinesStopPromptsForThatControllerOnly) {
  Book book;
  EXPECT_EQ(book.apply(tolvane_consent_prompted, "a", kT0)["prompt"], true);
  // Showing a prompt already records a decline, which an allow takes back. The wait runs until the
  // older one leaves the window: 600'000 - 100'000 = 500'000 ms.
  Json second = book.apply(tolvane_consent_prompted, "a", kT0 + 100'000);
  EXPECT_EQ(second["prompt"], false) << "the reply of the second prompt already refuses";
  EXPECT_EQ(second["retryAfterMs"], kT0 + kWindow - (kT0 + 100'000));

  const int64_t later = kT0 + 250'000;
  Json again = call(tolvane_consent_admit, book.ledger("a"), later);
  EXPECT_EQ(again["prompt"], false);
  EXPECT_EQ(again["retryAfterMs"], kT0 + kWindow - later);
  // Two prompts are on the host's list by now, one short of its limit, so b is still admitted.
  EXPECT_EQ(call(tolvane_consent_admit, book.ledger("b"), later)["prompt"], true);
  EXPECT_EQ(call(tolvane_consent_admit, book.ledger("a"), kT0 + kWindow)["prompt"], true)
      << "a decline exactly ten minutes old no longer counts";
}

TEST(ConsentExports, ThreePromptsStopEveryControllerUntilAnAllowGivesOneBack) {
  Book book;
  book.apply(tolvane_consent_prompted, "a", kT0);
  book.apply(tolvane_consent_prompted, "b", kT0 + 1'000);
  // Each controller has one decline, under its own limit of two, so the refusal comes from the
  // host's three prompts; the oldest leaves in 600'000 - 2'000 = 598'000 ms.
  Json third = book.apply(tolvane_consent_prompted, "c", kT0 + 2'000);
  EXPECT_EQ(third["prompt"], false);
  EXPECT_EQ(third["retryAfterMs"], kWindow - 2'000);
  EXPECT_EQ(call(tolvane_consent_admit, book.ledger("d"), kT0 + 3'000)["prompt"], false);

  // The allow removes c's decline and the newest host prompt, the one at kT0 + 2'000; two prompts
  // remain, so d is admitted again.
  Json allow = book.apply(tolvane_consent_allowed, "c", kT0 + 4'000);
  EXPECT_EQ(allow["prompt"], true);
  EXPECT_EQ(book.host["promptTimesMs"], Json({kT0, kT0 + 1'000}));
  EXPECT_FALSE(book.controllers["c"].contains("declineTimesMs"));
  EXPECT_EQ(call(tolvane_consent_admit, book.ledger("d"), kT0 + 5'000)["prompt"], true);
}

TEST(ConsentExports, OnlyDeclinesInsideTheWindowAndNotInTheFutureCount) {
  // The first decline is exactly ten minutes old and no longer counts, which leaves one.
  const Json ledger{{"controller", {{"declineTimesMs", {kT0 - kWindow, kT0 - 1}}}}};
  EXPECT_EQ(call(tolvane_consent_admit, ledger, kT0)["prompt"], true);
  const Json future{{"controller", {{"declineTimesMs", {kT0 - 1, kT0 + 1}}}}};
  EXPECT_EQ(call(tolvane_consent_admit, future, kT0)["prompt"], true);
  // The list need not be sorted: the wait is taken from the older decline, kT0 - 1 + 600'000 - kT0
  // = 599'999.
  const Json both_recent{{"controller", {{"declineTimesMs", {kT0, kT0 - 1}}}}};
  EXPECT_EQ(call(tolvane_consent_admit, both_recent, kT0)["retryAfterMs"], kWindow - 1);
}

TEST(ConsentExports, PromptedKeepsTheNewestTwoDeclinesAndNewestThreePrompts) {
  const Json ledger{{"controller", {{"declineTimesMs", {kT0 - 2, kT0 - 1}}}},
                    {"host", {{"promptTimesMs", {kT0 - 3, kT0 - 2, kT0 - 1, kT0 + 5}}}}};
  // The new time kT0 is added and the lists are cut from the old end: declines -2, -1, 0 become
  // -1, 0. The prompt at kT0 + 5 lies in the future and is dropped, so it takes no place among the
  // three.
  Json reply = call(tolvane_consent_prompted, ledger, kT0);
  EXPECT_EQ(reply["ledger"]["controller"]["declineTimesMs"], Json({kT0 - 1, kT0}));
  EXPECT_EQ(reply["ledger"]["host"]["promptTimesMs"], Json({kT0 - 2, kT0 - 1, kT0}));
}

TEST(ConsentExports, AllowedClearsDeclinesEvenWithNoPromptsAndLeavesGuessFields) {
  const Json controller{{"failures", 6},         {"lastFailureMs", kT0 - 9},    {"lockedUntilMs", kT0 + 9},
                        {"failureTimesMs", {1}}, {"declineTimesMs", {kT0 - 1}}, {"promptTimesMs", {2}}};
  const Json host{
      {"failures", 1}, {"lastFailureMs", 4}, {"lockedUntilMs", 5}, {"failureTimesMs", {4}}, {"declineTimesMs", {3}}};
  // Each half loses only its own consent list: the controller's promptTimesMs and the host's
  // declineTimesMs stay, as do the guess fields.
  Json reply = call(tolvane_consent_allowed, Json{{"controller", controller}, {"host", host}}, kT0);
  Json expected_controller = controller;
  expected_controller.erase("declineTimesMs");
  EXPECT_EQ(reply["ledger"]["controller"], expected_controller);
  EXPECT_EQ(reply["ledger"]["host"], host) << "the host's empty prompt list stays empty";
  EXPECT_EQ(reply["prompt"], true);
}

}  // namespace
