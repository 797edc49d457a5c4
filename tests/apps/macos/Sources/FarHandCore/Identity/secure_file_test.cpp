/*
 * Runs SecureFile against real files in a fresh temporary folder and checks results through the
 * file system: contents, permission bits and the exact list of names left behind. Writes are
 * followed from missing parent folders, through the step just before the rename, to the finished
 * 0600 file in a 0700 folder. Listing the folder after success and after failure is what shows
 * that no temporary file remains. Later cases fix the temporary naming pattern, the error details
 * and how missing files are answered.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FarHandCore/Identity/SecureFile.h"

namespace fs = std::filesystem;

namespace {

// A path that cannot be examined yields 07777, which equals neither 0600 nor 0700, so a missing
// file fails the mode checks.
mode_t modeOf(const fs::path &path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 07777;
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
  return status.st_mode & 07777;
}

// Binary mode keeps each byte as stored. A missing file and an empty one both give an empty
// string.
std::string contentsOf(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// Dot files are included, which lets a leftover temporary file show up.
std::vector<std::string> namesIn(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SecureFileTest : public testing::Test {
 protected:
  // A failed assertion here keeps the test body from running without a usable folder.
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  fs::path root() const { return fs::path(folder_.path().toStdString()); }

  QTemporaryDir folder_;
};

}  // namespace

TEST_F(SecureFileTest, WriteCreatesOwnerOnlyFoldersAndFile) {
  const fs::path target = root() / "a" / "b" / "identity.json";
  // Neither "a" nor "b" exists yet, so the write has to create both levels, and both must end up
  // 0700.
  SecureFile::writeAtomically(std::string_view("{}\n"), target);
  EXPECT_EQ(contentsOf(target), "{}\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(modeOf(root() / "a"), 0700u);
  EXPECT_EQ(modeOf(root() / "a" / "b"), 0700u);
  EXPECT_EQ(namesIn(root() / "a" / "b"), std::vector<std::string>{"identity.json"});
}

TEST_F(SecureFileTest, ReplacesTargetAndTightensExistingFolder) {
  // 0755 is too open, while 0500 denies the owner writing: unless run as root, a temporary file
  // can be created there only after the folder has been set to 0700. The number is printed in
  // decimal, so the folders are "mode493" and "mode320".
  for (const mode_t folderMode : {0755, 0500}) {
    const fs::path folder = root() / ("mode" + std::to_string(folderMode));
    fs::create_directory(folder);
    const fs::path target = folder / "record.json";
    // The unnamed stream closes at the end of the statement, so the old text is on disk before the
    // mode changes and the write.
    std::ofstream(target) << "old old old";
    ::chmod(target.c_str(), 0644);
    ::chmod(folder.c_str(), folderMode);
    // A zero byte in front and a byte above 0x7f show that data is written by length and
    // unaltered.
    const std::vector<std::uint8_t> bytes = {0x00, 0xff, 0x10};
    SecureFile::writeAtomically(bytes, target);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(target), 0600u);
    // The explicit length 3 is needed, since a string built from the bare literal would end at the
    // leading zero byte.
    EXPECT_EQ(contentsOf(target), std::string("\x00\xff\x10", 3));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"record.json"});
  }
  // Empty data makes an empty file.
  SecureFile::writeAtomically(std::string_view(), root() / "empty");
  EXPECT_EQ(contentsOf(root() / "empty"), "");
}

TEST_F(SecureFileTest, StepBeforeRenameSeesTheTemporaryFileAndItsFailureKeepsTheOldTarget) {
  const fs::path target = root() / "record.json";
  std::ofstream(target) << "old";
  std::string temporaryName;
  struct StepFailed {};
  // The callback runs once the temporary file exists but before it replaces the target. Throwing a
  // type local to this test shows that the exception reaches the caller unchanged.
  EXPECT_THROW(SecureFile::writeAtomically(std::string_view("new"), target,
                                           [&] {
                                             // Two names are present at this moment, so the one
                                             // that is not the target is the temporary file.
                                             for (const auto &name : namesIn(root())) {
                                               if (name != "record.json") temporaryName = name;
                                             }
                                             throw StepFailed{};
                                           }),
               StepFailed);
  EXPECT_EQ(contentsOf(target), "old");
  // The temporary file is removed while the exception passes through.
  EXPECT_EQ(namesIn(root()), std::vector<std::string>{"record.json"});
  // "." + name + ".tmp-" + an upper-case UUID.
  ASSERT_EQ(temporaryName.size(), std::string(".record.json.tmp-").size() + 36) << temporaryName;
  EXPECT_EQ(temporaryName.rfind(".record.json.tmp-", 0), 0u);
  // 17 is the length of ".record.json.tmp-": one dot, eleven characters of name and five of
  // ".tmp-".
  const std::string uuid = temporaryName.substr(17);
  EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << uuid;
  // The name a real write used is recognised as that target's temporary file, and only its.
  EXPECT_TRUE(SecureFile::isTemporaryName(temporaryName, "record.json"));
  EXPECT_FALSE(SecureFile::isTemporaryName(temporaryName, "identity.json"));
}

TEST_F(SecureFileTest, OnlyTheExactTemporaryNamingIsRecognised) {
  const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const struct {
    std::string name;
    bool recognised;
  } cases[] = {
      {".identity.json.tmp-" + uuid, true},
      {".identity.json.tmp-0f8fad5b-d9cb-469f-a165-70867728950e", false},  // lower case
      {".identity.json.tmp-" + uuid.substr(1), false},                      // one digit short
      {".identity.json.tmp-" + uuid + "0", false},                          // one digit more
      {".identity.json.tmp-0F8FAD5BD-9CB-469F-A165-70867728950E", false},   // dash misplaced
      {".identity.json.tmp-0F8FAD5B-D9CB-469F-A165-70867728950G", false},   // not hex
      {"identity.json.tmp-" + uuid, false},                                 // no leading dot
      {".identity.json.tmp" + uuid, false},                                 // no dash
      {".other.json.tmp-" + uuid, false},                                   // another target
      {".identity.json.tmp-" + uuid + "/x", false},
      {"", false},
  };
  // The trace adds the tried name to a failure message, as the comparison alone would show just
  // two booleans.
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(SecureFile::isTemporaryName(item.name, "identity.json"), item.recognised);
  }
  EXPECT_FALSE(SecureFile::isTemporaryName(".tmp-" + uuid, ""));
}

TEST_F(SecureFileTest, FailedRenameReportsTargetAndErrno) {
  // A non-empty folder at the target cannot be replaced by a file, even for root.
  const fs::path target = root() / "taken";
  fs::create_directories(target / "inside");
  try {
    SecureFile::writeAtomically(std::string_view("x"), target);
    FAIL() << "no error";
  } catch (const SecureFileError &error) {
    EXPECT_EQ(error.kind(), SecureFileError::Kind::renameFailed);
    EXPECT_EQ(error.path(), target.string());
    // Renaming a file onto a folder gives EISDIR, and the error must keep that number although
    // cleaning up follows the failure.
    EXPECT_EQ(error.errorNumber(), EISDIR);
    EXPECT_EQ(error.description(), "Could not atomically replace " + target.string() + " (errno " +
                                       std::to_string(EISDIR) + ": " + SecureFile::errorText(EISDIR) + ")");
  }
  EXPECT_EQ(namesIn(root()), std::vector<std::string>{"taken"});
}

TEST_F(SecureFileTest, FileInPlaceOfFolder) {
  std::ofstream(root() / "blocker") << "x";
  try {
    // A regular file cannot hold children, so the parent folder step fails first and the error
    // names "blocker", not the target below it.
    SecureFile::writeAtomically(std::string_view("x"), root() / "blocker" / "identity.json");
    FAIL() << "no error";
  } catch (const SecureFileError &error) {
    EXPECT_EQ(error.kind(), SecureFileError::Kind::directoryUnavailable);
    EXPECT_EQ(error.description(),
              "Could not create or secure " + (root() / "blocker").string() + ": a file already exists at that path");
  }
  // The result tells whether the folder was created by this call: false for the existing root,
  // true for "new".
  EXPECT_FALSE(SecureFile::ensureDirectory(root()));
  EXPECT_TRUE(SecureFile::ensureDirectory(root() / "new"));
}

TEST_F(SecureFileTest, TightenReadAndRemove) {
  const fs::path file = root() / "identity.json";
  std::ofstream(file) << "content";
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(SecureFile::tightenIfNeeded(file),
            "identity.json had permissions 0644 (more permissive than 0600) and has been tightened to 0600.");
  EXPECT_EQ(modeOf(file), 0600u);
  // The first call left the file at 0600, so the second has nothing to report.
  EXPECT_EQ(SecureFile::tightenIfNeeded(file), std::nullopt);
  ::chmod(file.c_str(), 0400);
  // Reading hands back any permission note beside the bytes, in the same wording that
  // tightenIfNeeded returns.
  const auto contents = SecureFile::read(file);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->bytes, "content");
  EXPECT_EQ(contents->note,
            "identity.json had permissions 0400 (more permissive than 0600) and has been tightened to 0600.");

  // A missing file is an error when tightening, but an empty result when reading and false when
  // removing.
  EXPECT_THROW(SecureFile::tightenIfNeeded(root() / "missing"), SecureFileError);
  EXPECT_FALSE(SecureFile::read(root() / "missing"));
  EXPECT_TRUE(SecureFile::remove(file));
  EXPECT_FALSE(SecureFile::remove(file));
  EXPECT_FALSE(fs::exists(file));
}
