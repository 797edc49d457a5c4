// Ledger pruning through its export, with real device keys.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tolvane_core.h"

namespace {

using Json = nlohmann::json;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kDay = 86'400'000;

// Takes pointer and length apart, so a test can tell a null book from an empty text.
std::string prune_text(const char *book, size_t length, int64_t now) {
  char *raw = tolvane_ledger_prune(book, length, now);
  std::string text = raw ? raw : "<null>";
  tolvane_string_free(raw);
  return text;
}

Json prune(const Json &book, int64_t now) {
  const std::string text = book.dump();
  Json reply = Json::parse(prune_text(text.data(), text.size(), now));
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  return reply["counters"];
}

// A fresh P-256 device key as base64 DER SubjectPublicKeyInfo, with its point uncompressed (the
// canonical form) and compressed.
struct TestKey {
  std::string canonical;
  std::string compressed;
};

std::string spki_base64(EVP_PKEY *key) {
  // Starting from null makes i2d_PUBKEY allocate the buffer, which OPENSSL_free then has to
  // release.
  unsigned char *der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  EXPECT_GT(length, 0);
  // Base64 gives four characters for each started group of three bytes: 91 bytes of DER make 4 *
  // 31 = 124. EVP_EncodeBlock also writes a closing NUL, which lands on the string's own
  // terminator.
  std::string text(4 * ((static_cast<size_t>(length) + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), der, length);
  OPENSSL_free(der);
  return text;
}

TestKey make_key() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                          EVP_PKEY_free);
  TestKey result;
  result.canonical = spki_base64(key.get());
  // The format is changed on the same key after the canonical text is taken, so both strings name
  // one point; set earlier, it would make both compressed.
  EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                 OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_COMPRESSED);
  result.compressed = spki_base64(key.get());
  return result;
}

// With lockedUntilMs at 0 no lock-out keeps an entry alive, so a test sets its age through last.
Json counter(int64_t last, std::vector<int64_t> failure_times = {}) {
  Json object{{"failures", 1}, {"lastFailureMs", last}, {"lockedUntilMs", 0}};
  if (!failure_times.empty()) object["failureTimesMs"] = failure_times;
  return object;
}

TEST(PruneExport, AbsentBookIsEmptyButEmptyTextIsNoJson) {
  EXPECT_EQ(prune_text(nullptr, 0, kNow), R"({"counters":{},"ok":true})");
  EXPECT_EQ(prune_text("{}", 2, kNow), R"({"counters":{},"ok":true})");
  // Unlike a blank guess ledger, a book that is present but empty is a parse error; only null with
  // length 0 means no book.
  Json empty = Json::parse(prune_text("", 0, kNow));
  EXPECT_EQ(empty["ok"], false);
  EXPECT_TRUE(empty["error"].get<std::string>().starts_with("counters: parse error")) << empty.dump();
}

TEST(PruneExport, RefusesUnreadableBooksNamingCounters) {
  // One bad entry refuses the whole book. That holds for the name k too, which is no key: its
  // value is checked before the name could drop it.
  for (const char *book : {"[]", R"({"host":[]})", R"({"host":{"failures":-1}})", R"({"host":{},"host":{}})",
                           R"({"k":{"promptTimesMs":[0.5]}})"}) {
    Json reply = Json::parse(prune_text(book, std::strlen(book), kNow));
    EXPECT_EQ(reply["ok"], false) << book;
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("counters: ")) << reply.dump();
  }
  char *raw = tolvane_ledger_prune(nullptr, 3, kNow);
  EXPECT_STREQ(raw, R"({"error":"argument counters_json is null but has length 3","ok":false})");
  tolvane_string_free(raw);
}

TEST(PruneExport, DropsIdleHostAndNonKeysWithoutError) {
  // The host was last active exactly a day ago, which already counts as idle; the other two are
  // recent and go because their names are no keys.
  Json pruned = prune(Json{{"host", counter(kNow - kDay)}, {"", counter(kNow)}, {"word", counter(kNow)}}, kNow);
  EXPECT_EQ(pruned, Json::object());
  EXPECT_EQ(prune(Json{{"host", counter(kNow - kDay + 1)}}, kNow), Json({{"host", counter(kNow - kDay + 1)}}));
}

TEST(PruneExport, MixedBookComesOutCanonicalMergedAndTrimmed) {
  const TestKey alice = make_key();
  const TestKey bob = make_key();
  const TestKey carol = make_key();

  const Json book{
      {"host",
       {{"failures", 2},
        {"lastFailureMs", kNow - 10},
        {"lockedUntilMs", 0},
        {"failureTimesMs", {kNow - 20, kNow - 10}}}},
      // The same controller filed under both spellings of its key: merged under the canonical one.
      {alice.canonical,
       {{"failures", 3}, {"lastFailureMs", kNow - 5}, {"lockedUntilMs", 0}, {"failureTimesMs", {1, 3}}}},
      {alice.compressed,
       {{"failures", 5},
        {"lastFailureMs", kNow - 50},
        {"lockedUntilMs", kNow + 60'000},
        {"failureTimesMs", {2, 3}},
        {"declineTimesMs", {kNow - 7}}}},
      // Idle for exactly a day: dropped.
      {bob.canonical, counter(kNow - kDay)},
      // Long idle but locked into the future: kept.
      {carol.compressed, {{"failures", 11}, {"lastFailureMs", kNow - 2 * kDay}, {"lockedUntilMs", kNow + 1}}},
      {"not-a-key", counter(kNow)},
  };
  // Alice's two entries become one by taking the larger of each number, not the sum (failures 3
  // and 5 give 5), and the sorted union of the times, with 3 kept once. Carol's entry moves from
  // the compressed spelling to the canonical one.
  const Json expected{
      {"host", book["host"]},
      {alice.canonical,
       {{"failures", 5},
        {"lastFailureMs", kNow - 5},
        {"lockedUntilMs", kNow + 60'000},
        {"failureTimesMs", {1, 2, 3}},
        {"declineTimesMs", {kNow - 7}}}},
      {carol.canonical, {{"failures", 11}, {"lastFailureMs", kNow - 2 * kDay}, {"lockedUntilMs", kNow + 1}}},
  };
  EXPECT_EQ(prune(book, kNow), expected);
}

TEST(PruneExport, KeepsTheHostAndTheMostRecentlyActiveControllers) {
  std::vector<TestKey> keys;
  for (int i = 0; i < 300; ++i)
    keys.push_back(make_key());

  // Entry i is last active i milliseconds before kNow, so a lower index is more recent.
  Json book{{"host", counter(kNow)}};
  for (int i = 0; i < 300; ++i)
    book[keys[i].canonical] = counter(kNow - i);
  Json pruned = prune(book, kNow);
  // The book holds at most 256 entries and the host takes one of them, so controllers 0 to 254
  // stay.
  ASSERT_EQ(pruned.size(), 256u);
  EXPECT_TRUE(pruned.contains("host"));
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(pruned.contains(keys[i].canonical), i < 255) << i;

  book.erase("host");
  // Without a host entry its place goes to one more controller, index 255.
  Json without_host = prune(book, kNow);
  EXPECT_EQ(without_host.size(), 256u);
  EXPECT_TRUE(without_host.contains(keys[255].canonical));
}

}  // namespace
