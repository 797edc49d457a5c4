/*
 * Checks a table that maps Device IDs to base64 certificates and can also hold one ID to reclaim.
 * Two helpers build DER-shaped fixtures, and the tests put them through the format check, the
 * choice of what to present, the updates after registration and confirmation, and the stored JSON.
 * The tests share only constant fixtures, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "FarHandCore/Config/StoredJSON.h"
#include "FarHandCore/Identity/DeviceIDCertificates.h"

namespace {

std::string base64(const std::vector<unsigned char> &bytes) {
  // The length sodium reports counts a closing NUL. The text needs room for it while encoding, and
  // the resize below cuts it off again.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

// A DER-shaped certificate of the given length with filler bytes.
std::string certificate(std::size_t length, unsigned char filler = 0x02) {
  // The second byte counts what follows the two header bytes, so 8 bytes get the value 6. The
  // length must be at least 2.
  std::vector<unsigned char> bytes(length, filler);
  bytes[0] = 0x30;
  bytes[1] = static_cast<unsigned char>(length - 2);
  return base64(bytes);
}

// Different fillers and lengths keep these three unequal, so a comparison shows which certificate
// was kept.
const std::string certA = certificate(8, 0xa1);
const std::string certB = certificate(70, 0xb2);
const std::string certNew = certificate(72, 0xc3);
const std::string malformed = "not base64!";

}  // namespace

TEST(DeviceIDCertificates, WellFormed) {
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(""));
  EXPECT_TRUE(DeviceIDCertificates::isWellFormed(certificate(8)));
  EXPECT_TRUE(DeviceIDCertificates::isWellFormed(certificate(72)));
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(certificate(7)));
  // The header matches the 73 bytes, so only the upper limit of 72 can refuse this one, as only
  // the lower limit of 8 refuses the 7 bytes above.
  std::vector<unsigned char> long73(73, 0);
  long73[0] = 0x30;
  long73[1] = 71;
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(base64(long73)));

  std::vector<unsigned char> bytes(10, 0);
  bytes[0] = 0x30;
  bytes[1] = 8;
  EXPECT_TRUE(DeviceIDCertificates::isWellFormed(base64(bytes)));
  // Each change breaks one header rule of the 10-byte value: a wrong tag, a length one too long,
  // one too short, and 0x81, which in DER starts a long-form length.
  for (const auto &[index, value] : {std::pair{0, 0x31}, {1, 9}, {1, 7}, {1, 0x81}}) {
    auto changed = bytes;
    changed[static_cast<std::size_t>(index)] = static_cast<unsigned char>(value);
    EXPECT_FALSE(DeviceIDCertificates::isWellFormed(base64(changed))) << index << " " << value;
  }
  const std::string good = base64(bytes);
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(good.substr(0, 4) + "\n" + good.substr(4)));
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(good.substr(0, 4) + " " + good.substr(4)));
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(good + " "));
  // Unpadded and non-zero unused bits are refused: only the canonical encoding counts.
  const std::string padded = certificate(8);  // 8 bytes: one "=" of padding
  ASSERT_EQ(padded.back(), '=');
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(padded.substr(0, padded.size() - 1)));
  std::string dirty = padded;
  // The character before "=" carries four data bits and two unused ones. Here "I" becomes "J",
  // which sets an unused bit while the decoded bytes stay the same.
  dirty[dirty.size() - 2] = dirty[dirty.size() - 2] == 'A' ? 'B' : static_cast<char>(dirty[dirty.size() - 2] + 1);
  EXPECT_FALSE(DeviceIDCertificates::isWellFormed(dirty));
}

TEST(DeviceIDCertificates, IsDeviceID) {
  EXPECT_TRUE(DeviceIDCertificates::isDeviceID("123456789"));
  EXPECT_FALSE(DeviceIDCertificates::isDeviceID("123 456 789"));
  EXPECT_FALSE(DeviceIDCertificates::isDeviceID("12345678"));
  EXPECT_FALSE(DeviceIDCertificates::isDeviceID("\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669"));
}

TEST(DeviceIDCertificates, Presentation) {
  using P = DeviceIDCertificates::Presentation;
  DeviceIDCertificates value({{"111111111", certA}, {"222222222", certB}}, "222222222");
  // The ID to reclaim wins over the one asked for, as long as the table has its certificate.
  EXPECT_EQ(value.presentation("111111111"), (P{"222222222", certB}));
  value.reclaimDeviceID = "333333333";
  // 333333333 has no certificate, so the choice falls back to the ID asked for, and to nothing
  // when that is missing too.
  EXPECT_EQ(value.presentation("111111111"), (P{"111111111", certA}));
  EXPECT_EQ(value.presentation("444444444"), std::nullopt);
}

TEST(DeviceIDCertificates, RegisteredFollowsTheTable) {
  const std::string assigned = "111111111";
  const std::string presented = "222222222";
  const std::string other = "999999999";
  // An unrelated entry is in every start value and is also the ID to reclaim, so each case shows
  // that registration drops it.
  const DeviceIDCertificates before({{assigned, certA}, {presented, certB}, {other, certA}}, other);
  const DeviceIDCertificates withoutPresented({{assigned, certA}, {other, certA}}, other);
  const struct {
    const char *name;
    DeviceIDCertificates start;
    std::optional<std::string> certificate;
    std::optional<std::string> presented;
    DeviceIDCertificates expected;
  } cases[] = {
      {"none presented, new good", before, certNew, std::nullopt, {{{assigned, certNew}}, std::nullopt}},
      {"same presented, new good", before, certNew, assigned, {{{assigned, certNew}}, std::nullopt}},
      {"none presented, new bad", before, malformed, std::nullopt, {{{assigned, certA}}, std::nullopt}},
      {"none presented, new absent, no earlier",
       DeviceIDCertificates({{other, certA}}, other),
       std::nullopt,
       std::nullopt,
       {}},
      {"presented stored, new good",
       before,
       certNew,
       presented,
       {{{presented, certB}, {assigned, certNew}}, presented}},
      {"presented stored, new bad", before, malformed, presented, {{{presented, certB}}, presented}},
      {"presented unknown, new good", withoutPresented, certNew, presented, {{{assigned, certNew}}, std::nullopt}},
      {"presented unknown, new absent", withoutPresented, std::nullopt, presented, {{{assigned, certA}}, std::nullopt}},
  };
  // A bad or absent new certificate leaves the assigned ID its earlier one, except when the
  // presented ID is stored: then only the presented entry survives and becomes the ID to reclaim.
  for (const auto &c : cases) {
    DeviceIDCertificates value = c.start;
    value.registered(assigned, c.certificate, c.presented);
    EXPECT_EQ(value, c.expected) << c.name;
  }
}

TEST(DeviceIDCertificates, Confirmed) {
  DeviceIDCertificates value({{"111111111", certA}}, "222222222");
  // A malformed certificate must not overwrite a good one, and neither call touches the ID to
  // reclaim.
  value.confirmed("111111111", malformed);
  EXPECT_EQ(value, DeviceIDCertificates({{"111111111", certA}}, "222222222"));
  value.confirmed("111111111", certB);
  EXPECT_EQ(value, DeviceIDCertificates({{"111111111", certB}}, "222222222"));
}

TEST(DeviceIDCertificates, JSON) {
  EXPECT_EQ(StoredJSON::encode(DeviceIDCertificates().toJSON()), R"({"byDeviceID":{}})");
  const DeviceIDCertificates value({{"111111111", "MAYCAQE/AgE="}}, "222222222");
  const std::string text = StoredJSON::encode(value.toJSON());
  EXPECT_EQ(text, R"({"byDeviceID":{"111111111":"MAYCAQE\/AgE="},"reclaimDeviceID":"222222222"})");
  EXPECT_EQ(DeviceIDCertificates::fromJSON(*StoredJSON::decode(text)), value);
  // Each text is valid JSON of the wrong shape. It has to decode, because the result is
  // dereferenced before fromJSON sees it.
  for (const char *bad : {R"({})", R"({"reclaimDeviceID":"1"})", R"({"byDeviceID":[]})", R"({"byDeviceID":{"1":2}})",
                          R"({"byDeviceID":{},"reclaimDeviceID":5})", "[]"}) {
    EXPECT_FALSE(DeviceIDCertificates::fromJSON(*StoredJSON::decode(bad))) << bad;
  }
  EXPECT_EQ(DeviceIDCertificates::fromJSON(*StoredJSON::decode(R"({"byDeviceID":{},"reclaimDeviceID":null})")),
            DeviceIDCertificates());
}
