/*
 * Checks how access codes are made from random bytes and how typed codes are normalised.
 * Generation is tested with scripted bytes for exact results, then through the reply builder and
 * the real export for the JSON around it. Replies pass through one helper that copies the text and
 * releases the original.
 */
#include "fh_identity/access_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fh_ffi/access_code_exports.h"
#include "tolvane_core.h"

namespace {

using fh_identity::RandomSource;
namespace access_code = fh_identity::access_code;

// Hands out fixed bytes, or fails.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<std::uint8_t> bytes, bool fails = false)
      : bytes_(std::move(bytes)), fails_(fails) {}
  fh_identity::FillResult fill(std::span<std::uint8_t> out) noexcept override {
    // A script shorter than the request fails as well, rather than filling part of the buffer.
    // Nothing is used up by a call: each fill copies from the first scripted byte again.
    if (fails_ || out.size() > bytes_.size()) return fh_identity::FillResult::failed;
    std::copy_n(bytes_.begin(), out.size(), out.begin());
    return fh_identity::FillResult::filled;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  bool fails_;
};

// Takes ownership of the reply. The text is copied before the free, since the pointer must not be
// read afterwards, and a null reply becomes a visible marker instead of undefined behaviour.
std::string take(char *reply) {
  std::string text = reply ? reply : "<null>";
  tolvane_string_free(reply);
  return text;
}

}  // namespace

TEST(AccessCodeGenerate, TakesTheLowFiveBitsOfEachByte) {
  // 0x00 -> '0', 0x1F -> 'Z', 0xE0 -> '0' (high bits ignored), 0x3F -> 'Z', 0x12 -> 'J', ...
  ScriptedRandom random({0x00, 0x1F, 0xE0, 0x3F, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x1B, 0x0A});
  EXPECT_EQ(access_code::generate(random), "0Z0ZJKMNPQVA");
}

TEST(AccessCodeGenerate, AnswersNothingWhenTheRandomSourceFails) {
  ScriptedRandom random({}, true);
  EXPECT_EQ(access_code::generate(random), std::nullopt);
}

TEST(AccessCodeGenerate, ExportRepliesWithTheCodeAndOk) {
  // 0x21 is 33, whose low five bits are 1, so twelve such bytes give the digit 1 twelve times.
  ScriptedRandom random(std::vector<std::uint8_t>(12, 0x21));
  EXPECT_EQ(take(fh_ffi::access_code_generate_reply(random)), R"({"accessCode":"111111111111","ok":true})");
}

TEST(AccessCodeGenerate, ExportAnswersTheFaultTextWhenTheRandomSourceFails) {
  ScriptedRandom random({}, true);
  EXPECT_EQ(take(fh_ffi::access_code_generate_reply(random)), R"({"error":"the pake exchange panicked","ok":false})");
}

TEST(AccessCodeGenerate, RealExportGivesFreshCodesOfTheAlphabet) {
  // The class leaves out I, L, O and U, which gives 32 symbols, one for each five-bit value.
  // regex_match must cover the whole reply, so key order and the lack of spaces are checked too.
  const std::regex shape(R"(\{"accessCode":"[0-9A-HJKMNP-TV-Z]{12}","ok":true\})");
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    std::string reply = take(tolvane_access_code_generate());
    ASSERT_TRUE(std::regex_match(reply, shape)) << reply;
    seen.insert(reply);
  }
  EXPECT_EQ(seen.size(), 16u);  // 60 bits each: a repeat would mean a broken source
}

TEST(AccessCodeNormalize, AppliesTheCoreRules) {
  struct Case {
    std::string input, expected;
  };
  // Normalising neither checks length nor pads: eight letters stay eight, and empty input stays
  // empty.
  const std::vector<Case> cases = {
      {"ABCD-EFGH-JKMN", "ABCDEFGHJKMN"},
      {"abcd efgh\tjkmn\n", "ABCDEFGHJKMN"},
      {"abcd\r\nefgh", "ABCDEFGH"},                // carriage returns are dropped too
      {"oOiIlL", "001111"},                        // look-alikes, either case
      {"u", "U"},                                  // no alphabet check
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},  // only ASCII letters change case
      {"\xC4\xB1", "\xC4\xB1"},                    // dotless i stays: no Unicode upper-casing
      {"A\xCC\x81", "A\xCC\x81"},                  // combining mark kept after its base
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(access_code::normalize(c.input), c.expected) << c.input;
}

// A code already in canonical form must survive a second pass, so normalising twice is harmless.
TEST(AccessCodeNormalize, LeavesACanonicalCodeUnchanged) {
  EXPECT_EQ(access_code::normalize("0123456789AZ"), "0123456789AZ");
}
