/*
 * Fixes the exact text of stored JSON and dates, since readers and writers have to agree on it.
 * Encoding sorts keys by byte value, escapes slashes and keeps number types; decoding accepts one
 * complete document and otherwise returns nothing. Dates are written in UTC to the second, and
 * read back with either Z or a numeric offset.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Config/StoredJSON.h"

using nlohmann::json;
using namespace std::chrono;

TEST(StoredJSON, CompactSortedWithEscapedSlashes) {
  const json value = {{"zeta", 1},
                      {"alpha", {{"b", "x/y"}, {"a", json::array({1.5, 2, -3, true, nullptr})}}},
                      {"Beta", "caf\u00e9 \"q\" \\ \n"},
                      {"url", "https://h/p"}};
  EXPECT_EQ(
      StoredJSON::encode(value),
      R"({"Beta":"café \"q\" \\ \n","alpha":{"a":[1.5,2,-3,true,null],"b":"x\/y"},"url":"https:\/\/h\/p","zeta":1})");
}

TEST(StoredJSON, PrettyLayout) {
  const json value = {{"b", json::object()}, {"a", {{"c", json::array()}, {"d", json::array({1})}}}};
  EXPECT_EQ(StoredJSON::encode(value, StoredJSON::Layout::pretty),
            "{\n  \"a\": {\n    \"c\": [],\n    \"d\": [\n      1\n    ]\n  },\n  \"b\": {}\n}");
}

// The double 300.0 has to keep its fraction in the text, or it would come back as an integer. The
// unsigned value is 2^64 - 1, which fits neither a signed 64-bit integer nor, exactly, a double.
TEST(StoredJSON, IntegersAndDoublesStayApart) {
  const auto decoded =
      StoredJSON::decode(StoredJSON::encode(json{{"i", 300}, {"d", 300.0}, {"u", 18446744073709551615u}}));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE((*decoded)["i"].is_number_integer());
  EXPECT_TRUE((*decoded)["d"].is_number_float());
  EXPECT_EQ((*decoded)["u"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ((*decoded)["d"].get<double>(), 300.0);
}

TEST(StoredJSON, DecodeIsStrict) {
  for (const char *text : {"", "{", "{\"a\":1} x", "{\"a\":1}{}", "{'a':1}", "\"\xff\"", "[1,]", "nul"}) {
    EXPECT_FALSE(StoredJSON::decode(text)) << text;
  }
  EXPECT_EQ(StoredJSON::decode(" {\"a\":\"x\\/y\"} ")->at("a"), "x/y");
  // The byte FF cannot occur in UTF-8. Encoding it throws, whereas decoding the same byte above
  // just yields no value.
  EXPECT_THROW(StoredJSON::encode(json("\xff")), json::type_error);
}

TEST(StoredJSON, DatesInWholeSecondsUTC) {
  const sys_seconds instant = sys_days(2026y / 1 / 31) + 8h + 15min + 7s;
  EXPECT_EQ(StoredJSON::encodeDate(instant), "2026-01-31T08:15:07Z");
  // The fraction is cut off, not rounded: 7.999 seconds stay 07.
  EXPECT_EQ(StoredJSON::encodeDate(instant + 999ms), "2026-01-31T08:15:07Z");
  EXPECT_EQ(StoredJSON::encodeDate(sys_seconds(0s)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(StoredJSON::encodeDate(sys_seconds(-1s)), "1969-12-31T23:59:59Z");

  EXPECT_EQ(StoredJSON::decodeDate("2026-01-31T08:15:07Z"), instant);
  // The offset is subtracted to reach UTC: 10:15:07 less two hours, and below 07:45:07 plus half
  // an hour, are both 08:15:07.
  EXPECT_EQ(StoredJSON::decodeDate("2026-01-31T10:15:07+02:00"), instant);
  EXPECT_EQ(StoredJSON::decodeDate("2026-01-31T07:45:07-00:30"), instant);
  EXPECT_EQ(StoredJSON::decodeDate("2024-02-29T00:00:00Z"), sys_seconds(sys_days(2024y / 2 / 29)));
  for (const char *text : {"2026-01-31T08:15:07.5Z", "2026-01-31T08:15:07", "2026-01-31 08:15:07Z",
                           "2026-02-30T00:00:00Z", "2026-01-31T24:00:00Z", "2026-01-31T08:15:60Z",
                           "2026-1-31T08:15:07Z", "2026-01-31T08:15:07z", "", "2026-01-31T08:15:07+0200"}) {
    EXPECT_FALSE(StoredJSON::decodeDate(text)) << text;
  }
}
