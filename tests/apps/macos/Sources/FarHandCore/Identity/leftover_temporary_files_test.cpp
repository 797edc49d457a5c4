// Leftovers of interrupted writes: which names, kinds of file, owners, permissions and ages count
// as stale, and a sweep over a real folder that removes exactly those.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"
#include "FarHandCore/Identity/SecureFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Judgement = LeftoverTemporaryFiles::Judgement;
using Permissions = LeftoverTemporaryFiles::Permissions;

const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(LeftoverTemporaryFiles, NamesOfBothWriters) {
  const struct {
    std::string name;
    bool secureFile;
    bool settingsWriter;
  } cases[] = {
      {".identity.json.tmp-" + uuid, true, false},
      {".device-token.json.tmp-" + uuid, true, false},
      {".identity.json.tmp-" + uuid.substr(1), false, false},
      {".identity.json.tmp-0f8fad5b-d9cb-469f-a165-70867728950e", false, false},
      {"identity.json.tmp-" + uuid, false, false},
      {"..tmp-" + uuid, false, false},
      {".tmp-" + uuid, false, false},
      {"identity.json", false, false},
      {"FarHand.ini.aB3xYz", false, true},
      {"FarHand.ini.aB3xY", false, false},
      {"FarHand.ini.aB3xYz9", false, false},
      {"FarHand.ini.aB3-Yz", false, false},
      {"FarHand.iniXaB3xYz", false, false},
      {"Other.ini.aB3xYz", false, false},
      {"FarHand.ini", false, false},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(LeftoverTemporaryFiles::isSecureFileTemporary(item.name), item.secureFile);
    EXPECT_EQ(LeftoverTemporaryFiles::isSettingsWriterTemporary(item.name, "FarHand.ini"), item.settingsWriter);
  }
}

TEST(LeftoverTemporaryFiles, OnlyOwnOldRegularFilesWithTheWritersPermissionsAreStale) {
  const auto now = LeftoverTemporaryFiles::Clock::now();
  const uid_t me = 1000;
  const LeftoverTemporaryFiles::Entry old{.isRegularFile = true, .owner = me, .mode = 0600, .modified = now - 2min};
  const struct {
    const char *name;
    LeftoverTemporaryFiles::Entry entry;
    Permissions permissions;
    Judgement expected;
  } cases[] = {
      {"old, owner-only", old, Permissions::ownerOnly, Judgement::stale},
      {"just under a minute", {true, me, 0600, now - 59s}, Permissions::ownerOnly, Judgement::young},
      {"written now", {true, me, 0600, now}, Permissions::ownerOnly, Judgement::young},
      {"another user's", {true, me + 1, 0600, now - 2min}, Permissions::ownerOnly, Judgement::notALeftover},
      {"not a regular file", {false, me, 0600, now - 2min}, Permissions::ownerOnly, Judgement::notALeftover},
      {"readable by the group", {true, me, 0640, now - 2min}, Permissions::ownerOnly, Judgement::notALeftover},
      {"readable by others", {true, me, 0604, now - 2min}, Permissions::ownerOnly, Judgement::notALeftover},
      {"readable by others, writer follows the umask", {true, me, 0644, now - 2min}, Permissions::any, Judgement::stale},
      {"young, writer follows the umask", {true, me, 0644, now - 10s}, Permissions::any, Judgement::young},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(LeftoverTemporaryFiles::judge(item.entry, item.permissions, me, now), item.expected);
  }
}

TEST(LeftoverTemporaryFiles, SweepRemovesOnlyStaleLeftovers) {
  QTemporaryDir root;
  const fs::path folder = root.path().toStdString();
  const auto make = [&](const std::string &name, fs::perms perms, std::chrono::seconds age) {
    const fs::path file = folder / name;
    std::ofstream(file) << "{\"half\":";
    fs::permissions(file, perms);
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    return file;
  };
  const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const auto aged = make(".identity.json.tmp-" + uuid, ownerOnly, 120s);
  const auto young = make(".identity.json.tmp-1F8FAD5B-D9CB-469F-A165-70867728950E", ownerOnly, 0s);
  const auto loose = make(".identity.json.tmp-2F8FAD5B-D9CB-469F-A165-70867728950E",
                          ownerOnly | fs::perms::others_read, 120s);
  const auto identity = make("identity.json", ownerOnly, 120s);
  const auto unrelated = make("notes.txt.tmp-" + uuid, ownerOnly, 120s);
  fs::create_symlink(identity, folder / (".identity.json.tmp-3F8FAD5B-D9CB-469F-A165-70867728950E"));

  const auto removed = LeftoverTemporaryFiles::sweep(folder, &LeftoverTemporaryFiles::isSecureFileTemporary,
                                                     Permissions::ownerOnly, ::geteuid());
  EXPECT_EQ(removed, std::vector<std::string>{aged.filename().string()});
  EXPECT_FALSE(fs::exists(aged));
  for (const auto &kept : {young, loose, identity, unrelated}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(folder / ".identity.json.tmp-3F8FAD5B-D9CB-469F-A165-70867728950E"));
  EXPECT_TRUE(LeftoverTemporaryFiles::sweep(folder / "missing", &LeftoverTemporaryFiles::isSecureFileTemporary,
                                            Permissions::ownerOnly, ::geteuid())
                  .empty());
}

}  // namespace
