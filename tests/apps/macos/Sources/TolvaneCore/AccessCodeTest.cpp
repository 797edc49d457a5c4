#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TolvaneCore/AccessCode.h"
#include "TolvaneCore/CrockfordBase32.h"
#include "TolvaneCore/TolvaneCoreError.h"
#include "fh_identity/access_code.h"

using TolvaneCore::AccessCode;
using TolvaneCore::CrockfordBase32;
using TolvaneCore::TolvaneCoreError;

namespace {

constexpr const char *kCode = "7K3QXM2PZ9AB";

char *reply(const char *text) {
  char *out = static_cast<char *>(std::malloc(std::strlen(text) + 1));
  std::strcpy(out, text);
  return out;
}

}  // namespace

TEST(CrockfordBase32Alphabet, IsTheThirtyTwoSymbolsInOrder) {
  const auto &alphabet = CrockfordBase32::alphabet();
  EXPECT_EQ(std::string(alphabet.begin(), alphabet.end()), "0123456789ABCDEFGHJKMNPQRSTVWXYZ");
  EXPECT_EQ(&alphabet, &CrockfordBase32::alphabet());  // built once, shared
}

TEST(CrockfordBase32Encode, PacksFiveBitsPerSymbol) {
  const std::vector<std::uint8_t> ff = {0xFF}, zeroOne = {0x00, 0x01}, none = {};
  EXPECT_EQ(CrockfordBase32::encode(ff), "ZW");
  EXPECT_EQ(CrockfordBase32::encode(zeroOne), "000G");  // ceil(16 / 5) = 4 symbols, "000" then G
  EXPECT_EQ(CrockfordBase32::encode(none), "");
  const std::vector<std::uint8_t> five = {0x00, 0x44, 0x32, 0x14, 0xC7};  // 40 bits: symbols 0..7
  EXPECT_EQ(CrockfordBase32::encode(five), "01234567");
}

TEST(CrockfordBase32DecodeSymbols, GivesValuesOrNothing) {
  EXPECT_EQ(CrockfordBase32::decodeSymbols(""), std::vector<std::uint8_t>{});
  EXPECT_TRUE(CrockfordBase32::isValid(""));
  EXPECT_TRUE(CrockfordBase32::isValid(" - \t\n"));
  EXPECT_EQ(CrockfordBase32::decodeSymbols("0z-o"), (std::vector<std::uint8_t>{0, 31, 0}));
  EXPECT_FALSE(CrockfordBase32::isValid("U"));
  EXPECT_FALSE(CrockfordBase32::isValid("\xE2\x84\xAA"));  // the Kelvin sign is no K
  EXPECT_FALSE(CrockfordBase32::isValid("\r"));
}

TEST(AccessCodeCanonicalize, AcceptsTypedFormsOfOneCode) {
  const std::vector<std::string> typed = {
      "7K3QXM2PZ9AB",      "7k3qxm2pz9ab",   "7K3Q-XM2P-Z9AB",   " 7K3Q XM2P\tZ9AB\n",
      "-7-k-3-q-xm2pz9ab", "7K3QXM2PZ9AB\n", "7k3q\txm2p\nz9ab",
  };
  for (const auto &text : typed)
    EXPECT_EQ(AccessCode::canonicalize(text), kCode) << text;
}

TEST(AccessCodeCanonicalize, ReadsLookAlikesAsDigits) {
  EXPECT_EQ(AccessCode::canonicalize("O1IL-oil0-ABCD"), "01110110ABCD");
  EXPECT_EQ(AccessCode::canonicalize("0111-0110-ABCD"), "01110110ABCD");
}

TEST(AccessCodeCanonicalize, RefusesWhatIsNotTwelveSymbols) {
  const std::vector<std::string> refused = {
      "7K3QXM2PZ9A",    // 11
      "7K3QXM2PZ9ABC",  // 13
      "7K3QXM2PZ9AU",   // U is no symbol
      "u7K3QXM2PZ9A",
      "7K3QXM2PZ9AB\r\n",  // CR LF is one character, and it is not dropped
      "7K3QXM2PZ9AB\r",
      "7K3QXM2PZ9A\xC3\x89",      // É
      "7K3QXM2PZ9A\xE2\x84\xAA",  // Kelvin sign
      "",
  };
  for (const auto &text : refused)
    EXPECT_EQ(AccessCode::canonicalize(text), std::nullopt) << text;
}

TEST(AccessCodeFormatted, CutsGroupsOfFour) {
  EXPECT_EQ(AccessCode::formatted(kCode), "7K3Q-XM2P-Z9AB");
  EXPECT_EQ(AccessCode::formatted("7k3q xm"), "7K3Q-XM");
  EXPECT_EQ(AccessCode::formatted(""), "");
  EXPECT_EQ(AccessCode::formatted("ABCD"), "ABCD");
  EXPECT_EQ(AccessCode::formatted("a\xCC\x81"
                                  "bcde"),
            "A\xCC\x81"
            "BCD-E");  // a perceived character stays whole
}

// The core normalises the code it is given more simply than the wrapper; these are the cases where
// the two differ (both keep a canonical code as it is).
TEST(AccessCodeNormalisation, DiffersFromTheCoreWhereItShould) {
  struct Case {
    std::string input, wrapper, core;
  };
  const std::vector<Case> cases = {
      {"7K3QXM2PZ9AB\r\n", "7K3QXM2PZ9AB\r\n", "7K3QXM2PZ9AB"},  // carriage return kept
      {"7K3Q\rXM2P", "7K3Q\rXM2P", "7K3QXM2P"},
      {"\xC4\xB1\xC5\xBF", "1S", "\xC4\xB1\xC5\xBF"},  // dotless i, long s: full upper-casing
      {"\xC3\x9F", "SS", "\xC3\x9F"},                  // sharp s becomes two symbols
      {"\xEF\xAC\x81", "F1", "\xEF\xAC\x81"},          // the fi ligature
      {"\xC3\xA9", "\xC3\x89", "\xC3\xA9"},            // non-ASCII letters upper-cased
      {"-\xCC\x81", "-\xCC\x81", "\xCC\x81"},          // a hyphen with a mark is no hyphen
      {"I\xCC\x87", "I\xCC\x87", "1\xCC\x87"},         // nor an I with a dot above
      {"7K3QXM2PZ9AB", "7K3QXM2PZ9AB", "7K3QXM2PZ9AB"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(CrockfordBase32::normalize(c.input), c.wrapper) << c.input;
    EXPECT_EQ(fh_identity::access_code::normalize(c.input), c.core) << c.input;
  }
  // So a code typed with a ligature or a sharp s is accepted by the wrapper, which sends the core
  // its plain form.
  EXPECT_EQ(AccessCode::canonicalize("7k3qxm2pz9\xEF\xAC\x81"), "7K3QXM2PZ9F1");
  EXPECT_EQ(AccessCode::canonicalize("7k3qxm2pz9\xC3\x9F"), "7K3QXM2PZ9SS");
}

TEST(AccessCodeGenerate, GivesCanonicalCodesFromTheCore) {
  for (int i = 0; i < 8; ++i) {
    const std::string code = AccessCode::generate();
    EXPECT_EQ(code.size(), AccessCode::length);
    EXPECT_EQ(AccessCode::canonicalize(code), code);
  }
}

TEST(AccessCodeGenerate, ChecksWhatTheCoreProduced) {
  struct Case {
    char *(*produce)();
    std::string message;
  };
  const std::vector<Case> cases = {
      {[] { return reply(R"({"accessCode":"7K3QXM2PZ9A","ok":true})"); }, "the shared core produced 7K3QXM2PZ9A"},
      {[] { return reply(R"({"accessCode":"7K3QXM2PZ9AU","ok":true})"); }, "the shared core produced 7K3QXM2PZ9AU"},
      {[] { return reply(R"({"error":"the pake exchange panicked","ok":false})"); }, "the pake exchange panicked"},
      {[]() -> char * { return nullptr; }, "the shared core could not allocate a result"},
  };
  for (const auto &c : cases) {
    try {
      AccessCode::generate(c.produce);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const TolvaneCoreError &error) {
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.kind(), std::nullopt);
    }
  }
  // Normalised, the code is 12 symbols: it is answered exactly as the core gave it.
  EXPECT_EQ(AccessCode::generate([] { return reply(R"({"accessCode":"7k3q-xm2p-z9ab","ok":true})"); }),
            "7k3q-xm2p-z9ab");
}
