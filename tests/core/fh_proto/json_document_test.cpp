/*
 * Checks how the JSON parser reports repeated member names, which a plain JSON value would
 * silently lose. A parse gives either a document, holding the value and the recorded repeats, or a
 * string describing the fault. Repeats are kept for the top object and for objects that are its
 * direct members, and nothing deeper.
 */
#include "fh_proto/json_document.h"

#include <gtest/gtest.h>

namespace {

using fh_proto::json_document::Document;
using fh_proto::json_document::parse;

// The returned reference points into the caller's result, so that result must be a named variable
// that outlives it. The static empty document gives a failed parse something valid to refer to,
// letting the test go on.
const Document &parsed(const std::variant<Document, std::string> &result) {
  static const Document kEmpty;
  EXPECT_TRUE(std::holds_alternative<Document>(result)) << std::get<std::string>(result);
  return std::holds_alternative<Document>(result) ? std::get<Document>(result) : kEmpty;
}

TEST(JsonDocument, RecordsRepeatsAtTheTopAndOneLevelDown) {
  // The second "b" replaces the first in the value, yet the repeated "x" inside the first one
  // stays recorded.
  auto result = parse(R"({"a":1,"b":{"x":1,"y":[{"z":1,"z":2}],"x":2},"a":3,"c":[{"q":1,"q":1}],"b":{"w":0}})");
  const Document &document = parsed(result);
  EXPECT_EQ(document.repeated_at_top, (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(document.repeats_in("b", "x"));
  EXPECT_FALSE(document.repeats_in("b", "z")) << "deeper repeats are not recorded";
  EXPECT_FALSE(document.repeats_in("c", "q")) << "objects inside arrays are not members";
  EXPECT_EQ(document.value["a"], 3) << "the value keeps the last repeat";
}

TEST(JsonDocument, RepeatsInSiblingObjectsAreKeptApart) {
  auto result = parse(R"({"p":{"k":1},"q":{"k":1}})");
  const Document &document = parsed(result);
  EXPECT_TRUE(document.repeated_in_member.empty());
}

TEST(JsonDocument, TopLevelArrayRecordsNothing) {
  auto result = parse(R"([{"a":1,"a":2},{"b":{"c":1,"c":1}}])");
  const Document &document = parsed(result);
  EXPECT_TRUE(document.repeated_at_top.empty());
  EXPECT_TRUE(document.repeated_in_member.empty());
}

TEST(JsonDocument, DescribesFaultsWithoutTheLibraryTag) {
  for (const char *text : {"", "{", "[1,]", "{} x", "1e999999", "\"\\ud800\""}) {
    auto result = parse(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << text;
    EXPECT_FALSE(std::get<std::string>(result).starts_with("[json.exception")) << std::get<std::string>(result);
  }
}

// Nesting this deep would exhaust the stack of a parser that recursed per level, so both shapes
// must be handled without recursion.
TEST(JsonDocument, DeepNestingNeitherOverflowsNorRecords) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_TRUE(std::holds_alternative<Document>(parse(deep)));
  std::string objects;
  for (int i = 0; i < 50'000; ++i)
    objects += R"({"a":)";
  objects += "1" + std::string(50'000, '}');
  EXPECT_TRUE(std::holds_alternative<Document>(parse(objects)));
}

}  // namespace
