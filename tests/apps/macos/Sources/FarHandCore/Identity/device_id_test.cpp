/*
 * Checks how Device IDs are read from loose text, shown in groups of three, tested strictly and
 * generated. Generation runs on scripted bytes for an exact result and on the default source for
 * general rules.
 */
#include <gtest/gtest.h>

#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/SecureRandom.h"
#include "ScriptedByteSource.h"

TEST(DeviceID, Canonicalize) {
  const struct {
    const char *text;
    std::optional<std::string> canonical;
  } cases[] = {
      {"123456789", "123456789"},
      {"123 456 789", "123456789"},
      {"123-456-789", "123456789"},
      {" a1b2c3d4e5f6g7h8i9 ", "123456789"},
      {"12345678", std::nullopt},
      {"1234567890", std::nullopt},
      {"", std::nullopt},
      // Decimal digits of any script become ASCII digits.
      {"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669", "123456789"},
      {"\uff11\uff12\uff13 456 789", "123456789"},
      // Any other numeric character makes the text no Device ID.
      {"12345678\u2468", std::nullopt},
      {"123456789\u00bd", std::nullopt},
      {"\u216012345678", std::nullopt},
      {"123456789\u00b2", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DeviceID::canonicalize(std::string_view(c.text)), c.canonical) << c.text;
    // The QString overload must agree with the UTF-8 one, so its result is converted back and held
    // to the same expectation.
    const auto fromQString = DeviceID::canonicalize(QString::fromUtf8(c.text));
    EXPECT_EQ(fromQString ? std::optional(fromQString->toStdString()) : std::nullopt, c.canonical) << c.text;
  }
}

TEST(DeviceID, Formatted) {
  EXPECT_EQ(DeviceID::formatted(std::string_view("123456789")), "123 456 789");
  EXPECT_EQ(DeviceID::formatted(std::string_view("123-456-789")), "123 456 789");
  // Eight digits make no Device ID, so the text comes back untouched, outer spaces included.
  EXPECT_EQ(DeviceID::formatted(std::string_view(" 12345678 ")), " 12345678 ");
  EXPECT_EQ(DeviceID::formatted(QStringLiteral("\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669")),
            "123 456 789");
  EXPECT_EQ(DeviceID::formatted(QStringLiteral("1234567890")), "1234567890");
}

TEST(DeviceID, Strict) {
  EXPECT_TRUE(DeviceID::isStrict("012345678"));
  EXPECT_FALSE(DeviceID::isStrict("123 456 789"));
  EXPECT_FALSE(DeviceID::isStrict("12345678"));
  EXPECT_FALSE(DeviceID::isStrict("\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669"));
}

TEST(DeviceID, GenerateLocal) {
  // First draw 0 of 9 gives the digit 1; then 0..7 of 10.
  ScriptedByteSource source(ScriptedByteSource::words({0, 9, 0, 1, 2, 3, 4, 5, 6}));
  // Each word yields one digit: the first 0 is shifted to 1, and 9, 0, 1, 2, 3, 4, 5, 6 stand as
  // they are.
  EXPECT_EQ(DeviceID::generateLocal(source), "190123456");
  for (int i = 0; i < 200; ++i) {
    const std::string id = DeviceID::generateLocal();
    ASSERT_TRUE(DeviceID::isStrict(id)) << id;
    // The strict check accepts a leading zero, as in 012345678, so the first digit needs its own
    // test.
    ASSERT_NE(id[0], '0');
  }
  // Three words run out before nine digits are drawn, and the short fill must throw instead of
  // giving a partial ID.
  ScriptedByteSource failing(ScriptedByteSource::words({1, 2, 3}));
  EXPECT_THROW(DeviceID::generateLocal(failing), SecureRandomError);
}
