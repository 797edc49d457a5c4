/*
 * Runs PrivateDirectory::create against real folders with chosen modes and checks which it
 * accepts, which path a refusal names, and that refused folders stay as they were. modeOf reads
 * the permissions back, and refusalOfCreate turns the thrown refusal into a value to compare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FarHandCore/Update/PrivateDirectory.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "UpdateTestFolder.h"

using farhand::PrivateDirectory;
using farhand::UpdateRefusal;
namespace fs = std::filesystem;

namespace {

// lstat looks at the path itself and does not follow a link; the mask keeps the permission,
// setuid, setgid and sticky bits.
mode_t modeOf(const fs::path &path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// An empty result means that create succeeded and its folders now exist; other exceptions pass
// through.
std::optional<UpdateRefusal> refusalOfCreate(const fs::path &root) {
  try {
    PrivateDirectory::create(root);
  } catch (const UpdateRefusal &refusal) {
    return refusal;
  }
  return std::nullopt;
}

TEST(PrivateDirectory, CreatesOwnerOnlyFoldersBelowAnExistingGrandparent) {
  farhand::testing::UpdateTestFolder folder;
  const auto root = folder.path() / "com.quend.tamberlowen" / "Updates";
  const auto first = PrivateDirectory::create(root);
  // The second call meets the parent and root made by the first and must accept them, yet give a
  // different folder.
  const auto second = PrivateDirectory::create(root);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), root);
  EXPECT_EQ(first.filename().string().size(), 36u);
  for (const auto &path : {root.parent_path(), root, first, second})
    EXPECT_EQ(modeOf(path), 0700u) << path;

  // Here two levels above the root are missing. Only the root's own parent may be created, so the
  // refusal names absent/bundle.
  const auto missingGrandparent = folder.path() / "absent" / "bundle" / "Updates";
  EXPECT_EQ(refusalOfCreate(missingGrandparent),
            UpdateRefusal::unsafeWorkDirectory((folder.path() / "absent" / "bundle").string()));
}

TEST(PrivateDirectory, RefusesLooseOrLinkedFoldersAndLeavesThemAlone) {
  farhand::testing::UpdateTestFolder folder;
  const auto parent = folder.path() / "bundle";
  // The mode of a new folder depends on the umask, so chmod sets the exact one.
  fs::create_directory(parent);
  ::chmod(parent.c_str(), 0700);

  const auto looseRoot = parent / "Updates";
  fs::create_directory(looseRoot);
  ::chmod(looseRoot.c_str(), 0755);
  EXPECT_EQ(refusalOfCreate(looseRoot), UpdateRefusal::unsafeWorkDirectory(looseRoot.string()));
  EXPECT_EQ(modeOf(looseRoot), 0755u);
  EXPECT_TRUE(fs::is_empty(looseRoot));

  fs::remove(looseRoot);
  const auto privateTarget = folder.path() / "elsewhere";
  fs::create_directory(privateTarget);
  ::chmod(privateTarget.c_str(), 0700);
  // The target is itself 0700, so only the link can be the cause of the refusal.
  fs::create_directory_symlink(privateTarget, looseRoot);
  EXPECT_EQ(refusalOfCreate(looseRoot), UpdateRefusal::unsafeWorkDirectory(looseRoot.string()));
  EXPECT_TRUE(fs::is_empty(privateTarget));

  // The parent may be readable by others, never writable by them.
  fs::remove(looseRoot);
  ::chmod(parent.c_str(), 0755);
  // This call succeeds and leaves a root behind, so the next refusal comes from the parent's group
  // write bit alone and names the parent.
  EXPECT_FALSE(refusalOfCreate(looseRoot));
  ::chmod(parent.c_str(), 0775);
  EXPECT_EQ(refusalOfCreate(looseRoot), UpdateRefusal::unsafeWorkDirectory(parent.string()));
}

}  // namespace
