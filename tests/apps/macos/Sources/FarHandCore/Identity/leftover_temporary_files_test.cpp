// Leftovers of interrupted writes: which names, kinds of file, owners, permissions, writer locks and
// ages count as stale, and a sweep over a real folder that removes exactly those.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"
#include "FarHandCore/Identity/SecureFile.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Judgement = LeftoverTemporaryFiles::Judgement;
using Permissions = LeftoverTemporaryFiles::Permissions;
using WriterLock = LeftoverTemporaryFiles::WriterLock;

// Written in upper case on purpose: the table below expects the lower-case form of the same value
// to be refused.
const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";

TEST(LeftoverTemporaryFiles, NamesOfBothWriters) {
  // Every name goes through both tests, and no row satisfies both. A SecureFile temporary needs a
  // leading dot, a non-empty base name, ".tmp-" and a complete upper-case UUID: substr(1) leaves
  // 35 characters and fails, and "..tmp-" fails because nothing stands between the leading dot and
  // ".tmp-".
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
    // The settings test also takes the name of the settings file. It wants that name, a dot and
    // exactly six letters or digits, so "aB3xY" (five), "aB3xYz9" (seven) and "aB3-Yz" (a hyphen)
    // fail, and so does the right suffix behind "Other.ini".
    EXPECT_EQ(LeftoverTemporaryFiles::isSettingsWriterTemporary(item.name, "FarHand.ini"), item.settingsWriter);
  }
}

TEST(LeftoverTemporaryFiles, OnlyOwnOldRegularFilesWithTheWritersPermissionsAreStale) {
  // Taken once and handed to judge, so the ages are exact. Were the clock read again inside judge,
  // the 59-second row could slip past the one-minute limit on a slow machine.
  const auto now = LeftoverTemporaryFiles::Clock::now();
  // An invented user id works because judge compares the entry's owner with the id it is given, so
  // the outcome does not depend on who runs the test.
  const uid_t me = 1000;
  const LeftoverTemporaryFiles::Entry old{.isRegularFile = true, .owner = me, .mode = 0600, .modified = now - 2min};
  // The rows fix the order of the checks. File kind, owner and, for ownerOnly, group or other
  // permission bits rule an entry out first, even when its lock is free. A mode still short of
  // 0600 makes a free lock meaningless, so age decides: mode 0000 is young when written now and
  // stale after two minutes. Otherwise a held lock means young and a free one stale at any age.
  // Rows that name no lock fall back to the age.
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
      // What the writer's lock shows decides before the age does.
      {"written now, its writer gone", {true, me, 0600, now, WriterLock::free}, Permissions::ownerOnly,
       Judgement::stale},
      {"old, its writer still running", {true, me, 0600, now - 2min, WriterLock::held}, Permissions::ownerOnly,
       Judgement::young},
      {"written now, not yet 0600 so maybe not yet locked", {true, me, 0000, now, WriterLock::free},
       Permissions::ownerOnly, Judgement::young},
      {"old, not yet 0600", {true, me, 0000, now - 2min, WriterLock::free}, Permissions::ownerOnly, Judgement::stale},
      {"another user's, lock free", {true, me + 1, 0600, now, WriterLock::free}, Permissions::ownerOnly,
       Judgement::notALeftover},
      {"readable by the group, lock free", {true, me, 0640, now, WriterLock::free}, Permissions::ownerOnly,
       Judgement::notALeftover},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(LeftoverTemporaryFiles::judge(item.entry, item.permissions, me, now), item.expected);
  }
}

TEST(LeftoverTemporaryFiles, SweepRemovesOnlyStaleLeftovers) {
  QTemporaryDir root;
  const fs::path folder = root.path().toStdString();
  // Builds a file with half a JSON object, as an interrupted write would leave it. The unnamed
  // stream closes at the end of its statement, so the content is on disk before the permissions
  // and the time are changed.
  const auto make = [&](const std::string &name, fs::perms perms, std::chrono::seconds age) {
    const fs::path file = folder / name;
    std::ofstream(file) << "{\"half\":";
    fs::permissions(file, perms);
    // This has to come after the write, which would set the modification time back to the present
    // and undo the ageing.
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    return file;
  };
  const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  const auto aged = make(".identity.json.tmp-" + uuid, ownerOnly, 120s);
  const auto young = make(".identity.json.tmp-1F8FAD5B-D9CB-469F-A165-70867728950E", ownerOnly, 0s);
  // Right name, right owner and old enough: the read bit for others is the one thing that keeps
  // this file from being swept.
  const auto loose = make(".identity.json.tmp-2F8FAD5B-D9CB-469F-A165-70867728950E",
                          ownerOnly | fs::perms::others_read, 120s);
  const auto identity = make("identity.json", ownerOnly, 120s);
  // Its permissions and age would make it stale, but the name has no leading dot, so the name test
  // turns it away.
  const auto unrelated = make("notes.txt.tmp-" + uuid, ownerOnly, 120s);
  // The link's name fits, and its target is a regular file of the same user, 0600 and 120 seconds
  // old. A sweep that followed links would judge it stale, so this shows that the link itself is
  // examined.
  fs::create_symlink(identity, folder / (".identity.json.tmp-3F8FAD5B-D9CB-469F-A165-70867728950E"));

  // Files created here belong to the effective user of the process, so that is the id the sweep
  // has to compare with.
  auto removed = LeftoverTemporaryFiles::sweep(folder, &LeftoverTemporaryFiles::isSecureFileTemporary,
                                               Permissions::ownerOnly, ::geteuid());
  // Directory iteration has no specified order, so the names are sorted before they are compared
  // with a list that is already in order.
  std::sort(removed.begin(), removed.end());
  // Nobody holds the young one's lock: its writer is gone too.
  EXPECT_EQ(removed, (std::vector<std::string>{aged.filename().string(), young.filename().string()}));
  EXPECT_FALSE(fs::exists(aged));
  EXPECT_FALSE(fs::exists(young));
  for (const auto &kept : {loose, identity, unrelated}) EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(folder / ".identity.json.tmp-3F8FAD5B-D9CB-469F-A165-70867728950E"));
  // A folder that does not exist gives an empty result and no exception, so a caller need not
  // check for it first.
  EXPECT_TRUE(LeftoverTemporaryFiles::sweep(folder / "missing", &LeftoverTemporaryFiles::isSecureFileTemporary,
                                            Permissions::ownerOnly, ::geteuid())
                  .empty());
}

// An open file description of the test's own, holding an exclusive lock as a live writer does.
class LockHolder {
 public:
  // An flock lock belongs to the open file description, so it conflicts with a lock tried through
  // another open of the file even inside this one process. LOCK_NB makes a lock that is already
  // taken fail the expectation and not hang the test.
  explicit LockHolder(const fs::path &file) : descriptor_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(descriptor_, 0) << file;
    EXPECT_EQ(::flock(descriptor_, LOCK_EX | LOCK_NB), 0) << file;
  }
  // A copy would share the descriptor number, and the first of the two to be destroyed would close
  // it and drop the lock under the other.
  LockHolder(const LockHolder &) = delete;
  LockHolder &operator=(const LockHolder &) = delete;
  ~LockHolder() {
    // Closing the descriptor also releases the lock, so no separate unlock is needed. The check
    // skips the -1 of a failed open.
    if (descriptor_ >= 0) ::close(descriptor_);
  }

 private:
  int descriptor_;
};

// Young leftovers: the writer's lock tells a killed write from a running one at once, for SecureFile
// temporary files only; Qt's settings writer takes no lock, so its young files wait for the age.
TEST(LeftoverTemporaryFiles, TheWritersLockTellsAKilledWriteFromARunningOne) {
  // Here the lock state is read from real files, where the judge test above simply states it. An
  // old file with a live writer stays, a young one without a writer goes, and mode 0000 at age 0
  // stays because its writer may not have reached the lock yet.
  const struct {
    const char *description;
    std::string name;
    mode_t mode;
    std::chrono::seconds age;
    bool locked;
    bool settingsWriter;
    bool removed;
  } cases[] = {
      {"young, unlocked", ".identity.json.tmp-" + uuid, 0600, 0s, false, false, true},
      {"young, locked by a live writer", ".identity.json.tmp-" + uuid, 0600, 0s, true, false, false},
      {"old, locked by a live writer", ".access-code.json.tmp-" + uuid, 0600, 120s, true, false, false},
      {"young, not yet 0600", ".identity.json.tmp-" + uuid, 0000, 0s, false, false, false},
      {"settings writer's, young", "FarHand.ini.aB3xYz", 0600, 0s, false, true, false},
      {"settings writer's, old", "FarHand.ini.aB3xYz", 0600, 120s, false, true, true},
  };
  for (const auto &item : cases) {
    SCOPED_TRACE(item.description);
    // A new folder for each row: several rows use the same file name, and the rows that keep their
    // file would otherwise leave it for the next one.
    QTemporaryDir root;
    const fs::path folder = root.path().toStdString();
    const fs::path file = folder / item.name;
    std::ofstream(file) << "{\"half\":";
    // The stream creates the file with a mode that depends on the umask, so the wanted mode is set
    // explicitly. It comes after the write because an ordinary user could not open a file of mode
    // 0000 for writing.
    ASSERT_EQ(::chmod(file.c_str(), item.mode), 0);
    fs::last_write_time(file, fs::file_time_type::clock::now() - item.age);
    // Declared outside the condition so that a lock, once taken, lasts until the end of this round
    // and covers the sweep. It is built in place because LockHolder cannot be copied.
    std::optional<LockHolder> holder;
    if (item.locked) holder.emplace(file);

    // The sweep's name test receives a name and nothing else, so the settings variant is wrapped
    // in a lambda that supplies the settings file name. It goes with Permissions::any, as that
    // writer's files need not be owner-only.
    const auto removed =
        item.settingsWriter
            ? LeftoverTemporaryFiles::sweep(
                  folder,
                  [](std::string_view name) { return LeftoverTemporaryFiles::isSettingsWriterTemporary(name, "FarHand.ini"); },
                  Permissions::any, ::geteuid())
            : LeftoverTemporaryFiles::sweep(folder, &LeftoverTemporaryFiles::isSecureFileTemporary,
                                            Permissions::ownerOnly, ::geteuid());
    EXPECT_EQ(removed, item.removed ? std::vector<std::string>{item.name} : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(file), !item.removed);
  }
}

// A sweep while a real write waits to rename (another thread or process of the same user) keeps its
// temporary file, and the write still lands.
TEST(LeftoverTemporaryFiles, ASweepDuringAWriteKeepsItsTemporaryFile) {
  QTemporaryDir root;
  const fs::path folder = root.path().toStdString();
  const fs::path target = folder / "access-code.json";
  std::vector<std::string> removedMeanwhile;
  std::vector<fs::path> seenMeanwhile;
  // The callback runs inside writeAtomically, before the target gets its new content. The
  // temporary file is brand new and complete at that point, and the rows above call such a file
  // stale once its lock is free, so it survives because the writer still holds the lock.
  SecureFile::writeAtomically(std::string_view("{\"code\":1}"), target, [&] {
    // Listed before the sweep, so a file removed by mistake is still known here and the inspect
    // below fails for it.
    for (const auto &entry : fs::directory_iterator(folder)) seenMeanwhile.push_back(entry.path());
    removedMeanwhile = LeftoverTemporaryFiles::sweep(folder, &LeftoverTemporaryFiles::isSecureFileTemporary,
                                                     Permissions::ownerOnly, ::geteuid());
    for (const auto &file : seenMeanwhile) {
      const auto entry = LeftoverTemporaryFiles::inspect(file);
      // A failed ASSERT returns from the lambda and not from the test, so the write would still
      // run to its end.
      ASSERT_TRUE(entry) << file;
      EXPECT_EQ(entry->mode, SecureFile::fileMode);
    }
  });
  EXPECT_TRUE(removedMeanwhile.empty());
  // One file means that the target does not exist yet and that the single entry is the temporary
  // file.
  ASSERT_EQ(seenMeanwhile.size(), 1u);
  EXPECT_TRUE(LeftoverTemporaryFiles::isSecureFileTemporary(seenMeanwhile.front().filename().string()));
  std::ifstream written(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "{\"code\":1}");
  // Again one entry, now the target: the temporary file was renamed into place and nothing was
  // left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
