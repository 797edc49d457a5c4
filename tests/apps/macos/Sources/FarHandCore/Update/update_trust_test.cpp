/*
 * Checks the rules a release must pass before and after its download: where it may come from, how
 * large it may be, whether it is newer, which signer it must have, and whether the file matches
 * the announced size and digest. UpdateTrust judges announced values alone, while UpdateVerifier
 * reads files, so those tests first write small ones to a temporary folder. refusalOf turns a
 * thrown refusal into a value, and an empty result means the check passed.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"
#include "FarHandCore/Update/UpdateVerifier.h"
#include "UpdateTestFolder.h"

using farhand::BuildNumber;
using farhand::UpdateRefusal;
using farhand::UpdateTrust;
using farhand::UpdateVerifier;

namespace {

// Catches UpdateRefusal and nothing else, so a file system error passes through and is not
// mistaken for a verdict on the release.
template <typename Call>
std::optional<UpdateRefusal> refusalOf(Call &&call) {
  try {
    call();
  } catch (const UpdateRefusal &refusal) {
    return refusal;
  }
  return std::nullopt;
}

TEST(UpdateTrust, SecureSourceIsHttpsWithAHostAndNoUser) {
  struct Case {
    const char *text;
    bool allowLoopback;
    bool accepted;
  };
  const Case cases[] = {
      {"https://dl.tamberlowen.com/a.tar", false, true},
      {"HTTPS://dl.tamberlowen.com/a.tar", false, true},
      {"http://dl.tamberlowen.com/a.tar", false, false},
      {"http://localhost/a.tar", false, false},
      {"http://localhost/a.tar", true, true},
      {"http://127.0.0.1:8080/a.tar", true, true},
      {"http://[::1]/a.tar", true, true},
      {"http://10.0.0.1/a.tar", true, false},
      {"https://user@dl.tamberlowen.com/a.tar", false, false},
      {"https:///a.tar", false, false},
      {"ftp://dl.tamberlowen.com/a.tar", false, false},
      {"not a url at all", false, false},
      {"", false, false},
  };
  for (const auto &c : cases) {
    const auto refusal = refusalOf([&] { UpdateTrust::requireSecureSource(c.text, c.allowLoopback); });
    EXPECT_EQ(!refusal, c.accepted) << c.text;
    if (refusal) {
      // The refusal carries the text exactly as given, even when it is empty or no URL at all.
      EXPECT_EQ(*refusal, UpdateRefusal::insecureSource(c.text));
    }
  }
}

TEST(UpdateTrust, SizeNewerAndTeamRules) {
  // Zero and negative sizes are malformed, a different answer from a size above the cap. The cap
  // itself is still accepted; one byte more is not.
  EXPECT_EQ(refusalOf([] { UpdateTrust::requireAcceptableSize(0); }), UpdateRefusal::malformedRelease("size"));
  EXPECT_EQ(refusalOf([] { UpdateTrust::requireAcceptableSize(-1); }), UpdateRefusal::malformedRelease("size"));
  EXPECT_FALSE(refusalOf([] { UpdateTrust::requireAcceptableSize(536'870'912); }));
  EXPECT_EQ(refusalOf([] { UpdateTrust::requireAcceptableSize(536'870'913); }),
            UpdateRefusal::exceedsSizeCap(536'870'913));
  // The smaller of the announced size and the cap: 100 stays 100, and a trillion is cut to
  // 536,870,912.
  EXPECT_EQ(UpdateTrust::downloadLimit(100), 100);
  EXPECT_EQ(UpdateTrust::downloadLimit(1'000'000'000'000), 536'870'912);

  const auto running = *BuildNumber::parse("1.2");
  EXPECT_EQ(UpdateTrust::requireNewer("1.3", running), *BuildNumber::parse("1.3"));
  // Trailing zeros do not make a build newer, so 1.2.0 equals 1.2 and is refused. The refusal
  // keeps the offered text as written.
  EXPECT_EQ(refusalOf([&] { UpdateTrust::requireNewer("1.2.0", running); }), UpdateRefusal::notNewer("1.2.0", "1.2"));
  // A text that cannot be parsed, or none at all, counts as not newer instead of failing in some
  // other way.
  EXPECT_EQ(refusalOf([&] { UpdateTrust::requireNewer("x", running); }), UpdateRefusal::notNewer("x", "1.2"));
  EXPECT_EQ(refusalOf([&] { UpdateTrust::requireNewer(std::nullopt, running); }),
            UpdateRefusal::notNewer(std::nullopt, "1.2"));

  EXPECT_EQ(UpdateTrust::designatedRequirement("AB12CD34EF"),
            "anchor apple generic and identifier \"com.quend.tamberlowen\" and certificate "
            "1[field.1.2.840.113635.100.6.2.6] exists and certificate leaf[field.1.2.840.113635.100.6.1.13] exists "
            "and certificate leaf[subject.OU] = \"AB12CD34EF\"");
  // A Team ID is exactly ten capital letters or digits. These have nine characters, eleven,
  // lower-case letters and a hyphen.
  for (const char *malformed : {"AB12CD34E", "AB12CD34EFG", "ab12CD34EF", "AB12CD34E-"}) {
    EXPECT_EQ(refusalOf([&] { UpdateTrust::designatedRequirement(std::string(malformed)); }),
              UpdateRefusal::invalidTeamIdentifier())
        << malformed;
  }
  // An empty ID is treated like an absent one, not like a malformed one.
  EXPECT_EQ(refusalOf([] { UpdateTrust::designatedRequirement(std::string()); }), UpdateRefusal::noTeamIdentifier());
  EXPECT_EQ(refusalOf([] { UpdateTrust::designatedRequirement(std::nullopt); }), UpdateRefusal::noTeamIdentifier());
}

void write(const std::filesystem::path &file, const std::string &bytes) {
  // Creates missing parent folders, which the nested Info.json path needs. The stream replaces
  // existing contents and closes at the end of its statement, so the bytes are in the file before
  // a check reads it.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// SHA-256 of "abc".
constexpr const char *abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(UpdateVerifier, DownloadMustHaveTheAnnouncedSizeAndDigest) {
  farhand::testing::UpdateTestFolder folder;
  const auto file = folder.path() / "update.tar";
  write(file, "abc");
  std::string upper = abcDigest;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_FALSE(refusalOf([&] { UpdateVerifier::verifyDownload(file, abcDigest, 3); }));
  EXPECT_FALSE(refusalOf([&] { UpdateVerifier::verifyDownload(file, upper, 3); }));
  // One digit short, a non-hex digit at the full length of 64, and empty. All three are faults of
  // the release, found without comparing any hash.
  const std::pair<std::string, std::int64_t> malformed[] = {
      {std::string(abcDigest).substr(1), 3}, {"g" + std::string(abcDigest).substr(1), 3}, {"", 3}};
  for (const auto &[digest, size] : malformed) {
    EXPECT_EQ(refusalOf([&] { UpdateVerifier::verifyDownload(file, digest, size); }),
              UpdateRefusal::malformedRelease("sha256"));
  }
  // The announced size comes first: 2 was promised and 3 bytes are there. The digest matches, so
  // the size alone causes the refusal.
  EXPECT_EQ(refusalOf([&] { UpdateVerifier::verifyDownload(file, abcDigest, 2); }), UpdateRefusal::sizeMismatch(2, 3));
  // Same length as before, so the size check passes and the digest has to catch the change.
  write(file, "abd");
  EXPECT_EQ(refusalOf([&] { UpdateVerifier::verifyDownload(file, abcDigest, 3); }), UpdateRefusal::digestMismatch());
  // A file that cannot be read is a local fault, not a bad release, so it surfaces as a file
  // system error.
  EXPECT_THROW(UpdateVerifier::verifyDownload(folder.path() / "missing", abcDigest, 3),
               std::filesystem::filesystem_error);
}

TEST(UpdateVerifier, DownloadLargerThanOneBlockIsHashedWhole) {
  farhand::testing::UpdateTestFolder folder;
  const auto file = folder.path() / "update.tar";
  // Two blocks of 1,048,576 bytes and 5 more, 2,097,157 in all. The announced size matches, so the
  // answer comes from hashing past the first block.
  write(file, std::string(1'048'576 * 2 + 5, 'x'));
  EXPECT_EQ(refusalOf([&] { UpdateVerifier::verifyDownload(file, abcDigest, 1'048'576 * 2 + 5); }),
            UpdateRefusal::digestMismatch());
}

TEST(UpdateVerifier, InstalledBuildComesFromThisApplicationsInformationFile) {
  // Only an object with this application's identifier and a build given as parsable text yields a
  // build. The number 12 without quotes gives none, and neither does an array or broken JSON.
  const std::pair<const char *, std::optional<const char *>> cases[] = {
      {R"({"identifier":"com.quend.tamberlowen","build":"1.2.0"})", "1.2.0"},
      {R"({"identifier":"com.other","build":"1.2"})", std::nullopt},
      {R"({"identifier":"com.quend.tamberlowen","build":"1.x"})", std::nullopt},
      {R"({"identifier":"com.quend.tamberlowen","build":12})", std::nullopt},
      {R"({"identifier":"com.quend.tamberlowen"})", std::nullopt},
      {R"(["com.quend.tamberlowen"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto &[info, expected] : cases) {
    farhand::testing::UpdateTestFolder folder;
    write(folder.path() / "Tamberlowen.app/Contents/Info.json", info);
    const auto build = UpdateVerifier::installedBuild(folder.path() / "Tamberlowen.app");
    EXPECT_EQ(build.has_value(), expected.has_value()) << info;
    // EXPECT_EQ does not stop the test, so both values are checked again before they are read.
    if (build && expected) {
      // The build prints as it was written, so "1.2.0" is not shortened to "1.2".
      EXPECT_EQ(build->description(), *expected);
    }
  }
  farhand::testing::UpdateTestFolder empty;
  // With no bundle there the answer is simply empty; nothing is thrown.
  EXPECT_FALSE(UpdateVerifier::installedBuild(empty.path() / "Tamberlowen.app"));
}

}  // namespace
