/*
 * Pins down how build numbers are parsed, ordered, hashed and printed. Trailing zero components do
 * not count for equality or hashing, but the description keeps them. Several checks therefore
 * compare descriptions, the only place where equal numbers such as "2" and "2.0" can be told
 * apart.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "FarHandCore/Update/BuildNumber.h"

using farhand::BuildNumber;

namespace {

BuildNumber build(const char *text) {
  auto number = BuildNumber::parse(text);
  EXPECT_TRUE(number) << text;
  // The fallback 0.0.0 avoids dereferencing an empty optional; the test has already failed by then
  // but can go on.
  return number.value_or(BuildNumber::fromSystemVersion(0, 0, 0));
}

TEST(BuildNumber, ParsesOnlyOneToFourShortDigitRuns) {
  struct Case {
    const char *text;
    bool parses;
  };
  // A component may have nine digits but not ten, and there may be four components but not five.
  // Leading zeros are allowed; signs, spaces and empty components are not.
  const Case cases[] = {
      {"", false},
      {"1", true},
      {"1.2.3.4", true},
      {"1.2.3.4.5", false},
      {"123456789", true},
      {"1234567890", false},
      {"007.1", true},
      {" 1.2", false},
      {"1.2 ", false},
      {"+1", false},
      {"-1", false},
      {"1.a", false},
      {"1..2", false},
      {".1", false},
      {"1.", false},
      {"\xd9\xa1.2", false},  // Arabic-Indic one
      {"999999999.999999999.999999999.999999999", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BuildNumber::parse(c.text).has_value(), c.parses) << '"' << c.text << '"';
  EXPECT_EQ(build("123456789").components(), std::vector<std::int64_t>{123456789});
}

TEST(BuildNumber, ComparesPaddedWithZeros) {
  EXPECT_EQ(build("1.2"), build("1.2.0.0"));
  EXPECT_LT(build("1.9"), build("1.10"));
  // The first differing component decides, however large the later ones are.
  EXPECT_LT(build("1.999999999.5"), build("2"));
  EXPECT_GT(build("1.2.0.1"), build("1.2"));
  EXPECT_EQ(build("007"), build("7"));
}

TEST(BuildNumber, EqualNumbersShareKeyAndHashButKeepTheirText) {
  const auto one = build("1"), oneZero = build("1.0");
  EXPECT_EQ(one, oneZero);
  EXPECT_EQ(std::hash<BuildNumber>{}(one), std::hash<BuildNumber>{}(oneZero));
  EXPECT_EQ(oneZero.canonicalKey(), "1");
  EXPECT_EQ(oneZero.description(), "1.0");
  EXPECT_EQ(one.description(), "1");
  EXPECT_EQ(build("01.20").description(), "1.20");
  EXPECT_EQ(build("0.0.0").canonical(), std::vector<std::int64_t>{0});
  EXPECT_EQ(build("0.0.0"), build("0"));
  EXPECT_EQ(build("1.0.2.0").canonical(), (std::vector<std::int64_t>{1, 0, 2}));
  EXPECT_EQ((std::unordered_set<BuildNumber>{build("2.0"), build("2"), build("2.0.0.0")}).size(), 1u);
}

TEST(BuildNumber, FloorKeepsTheFirstOfTheGreatest) {
  EXPECT_FALSE(BuildNumber::floor({}));
  EXPECT_FALSE(BuildNumber::floor({std::nullopt, std::nullopt}));
  EXPECT_EQ(BuildNumber::floor({std::nullopt, build("5")}), build("5"));
  // The two are equal, so only the description shows that the earlier one was kept.
  EXPECT_EQ(BuildNumber::floor({build("2.0"), build("2")})->description(), "2.0");
  EXPECT_EQ(BuildNumber::floor({build("2"), build("3.1"), build("3")})->description(), "3.1");
}

TEST(BuildNumber, SystemVersionHasThreeComponents) {
  const auto system = BuildNumber::fromSystemVersion(14, 4, 1);
  EXPECT_EQ(system.components(), (std::vector<std::int64_t>{14, 4, 1}));
  EXPECT_GE(system, build("14.4"));
  EXPECT_LT(system, build("14.5"));
  EXPECT_EQ(BuildNumber::runningSystem().components().size(), 3u);
  EXPECT_GT(BuildNumber::runningSystem(), build("0"));
}

}  // namespace
