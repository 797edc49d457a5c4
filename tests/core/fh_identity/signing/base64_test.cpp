/*
 * Pins the encoder and decoder to one exact text per byte sequence, by known pairs and by near
 * misses that must be refused.
 */
#include "fh_identity/base64.h"

#include <gtest/gtest.h>

namespace {

using fh_identity::base64::decode;
using fh_identity::base64::encode;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(encode(bytes("")), "");
  EXPECT_EQ(encode(bytes("f")), "Zg==");
  EXPECT_EQ(encode(bytes("fo")), "Zm8=");
  EXPECT_EQ(encode(bytes("foo")), "Zm9v");
  EXPECT_EQ(encode(bytes("foob")), "Zm9vYg==");
  // These two bytes produce both + and /, the symbols in which the standard and URL alphabets
  // differ.
  EXPECT_EQ(encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, DecodesStandardText) {
  EXPECT_EQ(decode(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(decode("Zg=="), bytes("f"));
  EXPECT_EQ(decode("Zm8="), bytes("fo"));
  EXPECT_EQ(decode("Zm9vYmFy"), bytes("foobar"));
  EXPECT_EQ(decode("+/8="), (std::vector<std::uint8_t>{0xFB, 0xFF}));
}

TEST(Base64, RefusesEverythingButTheExactForm) {
  // In Zh== the h is 100001 and only its top two bits carry data. A lenient decoder would return
  // the same byte as for Zg==, so unused bits must be zero.
  for (std::string_view text :
       {"Zg", "Zg=", "Zm8", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm 9v", "Zm9v\n", "-_8=", "Zm=v"}) {
    EXPECT_FALSE(decode(text).has_value()) << text;
  }
}

}  // namespace
