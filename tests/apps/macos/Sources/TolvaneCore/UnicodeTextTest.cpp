/*
 * Checks UnicodeText in three areas: decoding UTF-8 with replacement of broken parts, full
 * uppercase mapping, and splitting text into user-perceived characters. Hand-picked cases come
 * first and need nothing but the library. The wider tests read the Unicode Character Database from
 * disk, build the expected results with the helpers below, and skip themselves when the files are
 * absent.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TolvaneCore/UnicodeText.h"

using TolvaneCore::UnicodeText;

namespace {

// Where Debian's unicode-data package puts the Unicode Character Database.
const std::string kUcd = "/usr/share/unicode/";

std::u32string codes(std::initializer_list<char32_t> list) { return std::u32string(list); }

// Copies each view into a string of its own, so the result does not depend on the lifetime of
// `text`.
std::vector<std::u32string> clusters(std::u32string_view text) {
  std::vector<std::u32string> out;
  for (auto view : UnicodeText::characters(text))
    out.emplace_back(view);
  return out;
}

std::string hex(std::u32string_view text) {
  std::ostringstream out;
  for (char32_t c : text)
    out << std::hex << std::uppercase << static_cast<std::uint32_t>(c) << ' ';
  return out.str();
}

// Drops a trailing # comment, then splits at semicolons. Without a #, find gives npos and substr
// keeps the whole line. Spaces around a field stay, so callers must expect a field that holds just
// a blank.
std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string field; std::getline(in, field, ';');)
    out.push_back(field);
  return out;
}

// Reads hex numbers separated by spaces: "0053 0053" becomes two code points, and a blank text
// gives an empty string.
std::u32string parseCodes(const std::string &text) {
  std::u32string out;
  std::istringstream in(text);
  for (std::string code; in >> code;)
    out.push_back(static_cast<char32_t>(std::stoul(code, nullptr, 16)));
  return out;
}

}  // namespace

TEST(UnicodeTextDecode, ReplacesEachIllFormedPartOnce) {
  struct Case {
    std::string utf8;
    std::u32string expected;
  };
  // The number of replacements follows how far a sequence stays valid. F0 9F 98 is a correct
  // beginning and counts as one part. ED may be followed by 80 to 9F, so A0 already breaks it and
  // the three bytes are replaced one by one.
  const std::vector<Case> cases = {
      {"a\xC3\xA9", codes({U'a', 0xE9})},
      {"\xF0\x9F\x98\x80", codes({0x1F600})},
      {"\xF0\x9F\x98", codes({0xFFFD})},                              // truncated: one replacement
      {"\xF0\x9F\x98z", codes({0xFFFD, U'z'})},                       // cut short by an ASCII byte
      {"\xC0\xAF", codes({0xFFFD, 0xFFFD})},                          // overlong lead, then a stray continuation
      {"\xED\xA0\x80", codes({0xFFFD, 0xFFFD, 0xFFFD})},              // a surrogate is no maximal subpart
      {"\xF4\x90\x80\x80", codes({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},  // above U+10FFFF
      {"\xFF", codes({0xFFFD})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(UnicodeText::decode(c.utf8), c.expected) << c.utf8;
  EXPECT_EQ(UnicodeText::encode(UnicodeText::decode("h\xC3\xA9\xF0\x9F\x98\x80")), "h\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(UnicodeTextUppercased, UsesTheFullMapping) {
  EXPECT_EQ(UnicodeText::uppercased(U"abc\u00DF\uFB01\u0131\u017F"), U"ABCSSFIIS");
  EXPECT_EQ(UnicodeText::uppercased(U"\u01F0"), codes({U'J', 0x030C}));  // one code point becomes two
  EXPECT_EQ(UnicodeText::uppercased(U"\u00FF\u03C2\u1FB3"), codes({0x0178, 0x03A3, 0x0391, 0x0399}));
  EXPECT_EQ(UnicodeText::uppercased(U"\u212A\u0130\uFF41"), codes({0x212A, 0x0130, 0xFF21}));
}

TEST(UnicodeTextUppercased, MatchesTheCharacterDatabaseForEveryCodePoint) {
  std::ifstream unicodeData(kUcd + "UnicodeData.txt"), specialCasing(kUcd + "SpecialCasing.txt");
  if (!unicodeData || !specialCasing) GTEST_SKIP() << "the unicode-data package is not installed";
  std::map<char32_t, std::u32string> expected;
  for (std::string line; std::getline(unicodeData, line);) {
    auto f = fields(line);
    // Field 12 of UnicodeData.txt, counted from 0, is the simple uppercase mapping; it is empty
    // for characters without one.
    if (f.size() > 12 && !f[12].empty())
      expected[static_cast<char32_t>(std::stoul(f[0], nullptr, 16))] = parseCodes(f[12]);
  }
  // Has to run after the first loop, because the full mappings overwrite the simple ones. Sharp s,
  // for instance, has no simple mapping and gets 0053 0053 here.
  for (std::string line; std::getline(specialCasing, line);) {
    auto f = fields(line);
    // A fifth field names a language or context condition, and those mappings are left out.
    // Unconditional lines may still yield a fifth field holding the blank before their comment,
    // hence the test for something other than spaces.
    if (f.size() < 4 || (f.size() > 4 && f[4].find_first_not_of(' ') != std::string::npos)) continue;
    expected[static_cast<char32_t>(std::stoul(f[0], nullptr, 16))] = parseCodes(f[3]);
  }
  // Guards against files that open but parse to almost nothing, which would make the loop below
  // compare against identity mappings.
  ASSERT_GT(expected.size(), 1000u);
  int mismatches = 0;
  // Ends after ten mismatches, so one systematic error does not flood the output with over a
  // million failures.
  for (char32_t code = 0; code <= 0x10FFFF && mismatches < 10; ++code) {
    // Surrogates are not characters on their own, so they are left out.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    auto it = expected.find(code);
    // A code point that neither file maps is expected to map to itself.
    const std::u32string want = it == expected.end() ? std::u32string(1, code) : it->second;
    const std::u32string got = UnicodeText::uppercased(std::u32string(1, code));
    if (got != want) {
      ++mismatches;
      ADD_FAILURE() << "U+" << hex(std::u32string(1, code)) << "gave " << hex(got) << "wanted " << hex(want);
    }
  }
}

TEST(UnicodeTextCharacters, KeepsWhatAPersonSeesAsOneCharacterTogether) {
  using V = std::vector<std::u32string>;
  EXPECT_EQ(clusters(U"a\r\nb"), (V{U"a", U"\r\n", U"b"}));
  // A carriage return joins just the line feed right after it, so the first \r and the last \n
  // stand alone.
  EXPECT_EQ(clusters(U"\r\r\n\n"), (V{U"\r", U"\r\n", U"\n"}));
  EXPECT_EQ(clusters(U"A\u0301-\u0301"), (V{U"A\u0301", U"-\u0301"}));
  // Regional indicators pair up from the left: the first two form one flag and the third is left
  // on its own.
  EXPECT_EQ(clusters(U"\U0001F1FA\U0001F1F8\U0001F1EB"), (V{U"\U0001F1FA\U0001F1F8", U"\U0001F1EB"}));
  EXPECT_EQ(clusters(U"\U0001F468\u200D\U0001F469x"), (V{U"\U0001F468\u200D\U0001F469", U"x"}));
  // Leading consonant, vowel and trailing consonant form one Hangul syllable; the precomposed
  // syllable after them starts a new one.
  EXPECT_EQ(clusters(U"\u1100\u1161\u11A8\uAC00"), (V{U"\u1100\u1161\u11A8", U"\uAC00"}));
  EXPECT_TRUE(clusters(U"").empty());
}

TEST(UnicodeTextCharacters, PassesTheUnicodeBreakTests) {
  std::ifstream tests(kUcd + "auxiliary/GraphemeBreakTest.txt");
  if (!tests) GTEST_SKIP() << "the unicode-data package is not installed";
  int cases = 0;
  for (std::string line; std::getline(tests, line);) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // "÷ 0020 × 0308 ÷ 0020 ÷": ÷ marks a break, × none.
    std::u32string text;
    std::vector<std::u32string> expected;
    std::istringstream in(line);
    for (std::string token; in >> token;) {
      if (token == "\xC3\xB7") {  // ÷
        if (!expected.empty() || !text.empty()) {
          // Opens a new cluster just when the last one has content. The break mark that begins a
          // line opens nothing, since both strings are still empty, and the first code point opens
          // the first cluster. For the line shown above this gives {0020 0308} and {0020}.
          if (expected.empty() || !expected.back().empty()) expected.emplace_back();
        }
      } else if (token != "\xC3\x97") {  // ×
        const char32_t code = static_cast<char32_t>(std::stoul(token, nullptr, 16));
        if (expected.empty()) expected.emplace_back();
        expected.back().push_back(code);
        text.push_back(code);
      }
    }
    // The break mark that ends a line has opened a cluster that nothing filled, so it is removed.
    if (!expected.empty() && expected.back().empty()) expected.pop_back();
    ++cases;
    EXPECT_EQ(clusters(text), expected) << line;
  }
  // An empty or misread file would pass without comparing anything; this makes it fail.
  EXPECT_GT(cases, 500);
}
