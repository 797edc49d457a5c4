/*
 * Feeds raw pointer-and-length pairs to the argument readers and compares the results down to the
 * exact sentence. A reader answers with a variant that holds either the value it read or a
 * CoreError, so the tests first check which alternative is held and then look inside it. The tests
 * share no state and can run in any order.
 */
#include "fh_ffi/text.h"

#include <gtest/gtest.h>

#include <limits>

using fh_ffi::CoreError;
namespace text = fh_ffi::text;

namespace {

// A read that succeeded gives an empty string, so input that is wrongly accepted fails the
// comparison with its non-empty expected sentence.
std::string refusal(const text::Read<std::string> &read) {
  const auto *error = std::get_if<CoreError>(&read);
  return error ? error->message : "";
}

}  // namespace

TEST(ArgumentReader, RefusesEachFaultWithItsSentenceInRuleOrder) {
  struct Case {
    const char *ptr;
    std::size_t len;
    const char *expected;
  };
  const char nul_inside[] = {'a', '\0', 'b'};
  const char bad_utf8[] = {'\xC3', '\x28'};
  // Breaks two rules at once: 0xFF cannot occur in UTF-8 and the second byte is NUL. The UTF-8
  // sentence is expected, which pins the encoding check ahead of the NUL check.
  const char bad_utf8_and_nul[] = {'\xFF', '\0'};
  // The length given with "x" is far larger than the literal, so that case must be refused from
  // the length alone, before its bytes are read.
  const Case cases[] = {
      {nullptr, 5, "argument access_code is null but has length 5"},
      {"x", std::numeric_limits<std::size_t>::max(), "argument access_code is too long"},
      {bad_utf8, sizeof bad_utf8, "argument access_code is not valid UTF-8"},
      {bad_utf8_and_nul, sizeof bad_utf8_and_nul, "argument access_code is not valid UTF-8"},
      {nul_inside, sizeof nul_inside, "argument access_code contains a NUL byte"},
      {nullptr, 0, "argument access_code must not be null"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(refusal(text::required_text(c.ptr, c.len, "access_code")), c.expected) << c.expected;
  }
}

TEST(ArgumentReader, TellsAbsentTextFromPresentEmptyText) {
  auto absent = text::optional_text(nullptr, 0, "prompt_id");
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(absent));
  EXPECT_FALSE(std::get<std::optional<std::string>>(absent).has_value());

  // A non-null pointer with length 0 means present but empty. Only the null pointer with length 0
  // counts as absent.
  const char *empty = "";
  auto present = text::optional_text(empty, 0, "prompt_id");
  ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(present));
  EXPECT_EQ(std::get<std::optional<std::string>>(present), std::optional<std::string>(""));

  auto required_empty = text::required_text(empty, 0, "session_id");
  ASSERT_TRUE(std::holds_alternative<std::string>(required_empty));
  EXPECT_EQ(std::get<std::string>(required_empty), "");
}

TEST(ArgumentReader, ByteArgumentsOnlyCheckThePointer) {
  // As text these two bytes would be refused; read as bytes, both must come through, the NUL
  // included.
  const char raw[] = {'\xFF', '\0'};
  auto read = text::bytes(raw, sizeof raw, "payload");
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(read));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(read).size(), 2u);

  EXPECT_TRUE(std::get<std::vector<std::uint8_t>>(text::bytes(nullptr, 0, "payload")).empty());
  auto refused = text::bytes(nullptr, 3, "payload");
  ASSERT_TRUE(std::holds_alternative<CoreError>(refused));
  EXPECT_EQ(std::get<CoreError>(refused).message, "argument payload is null but has length 3");
}

TEST(ArgumentReader, Utf8ValidationRejectsOverlongsAndSurrogates) {
  EXPECT_TRUE(text::is_valid_utf8("plain"));
  // One sequence each of two, three and four bytes, so every multi-byte length is accepted at
  // least once.
  EXPECT_TRUE(text::is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_FALSE(text::is_valid_utf8("\xC0\xAF"));          // overlong '/'
  EXPECT_FALSE(text::is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(text::is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(text::is_valid_utf8("\xE2\x82"));          // truncated
}
