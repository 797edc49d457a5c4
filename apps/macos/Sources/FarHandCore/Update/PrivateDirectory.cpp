/*
 * Makes a folder first and judges it afterwards: create passes the parent, then the root, then the
 * new folder through requireOwned, so an entry that was already there meets the same test as a
 * fresh one.
 */
#include "FarHandCore/Update/PrivateDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>

#include "FarHandCore/Update/UpdateRefusal.h"

namespace farhand {

void PrivateDirectory::requireOwned(const std::filesystem::path &folder, Access access) {
  // Mode 0755 passes as parentFolder, since 0755 & 022 is 0, but not as privateFolder, since 0755
  // & 077 leaves 055.
  const mode_t mask = access == Access::parentFolder ? 022 : 077;
  struct stat status {};
  const bool owned = ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
                     (status.st_mode & mask) == 0;
  if (!owned) throw UpdateRefusal::unsafeWorkDirectory(folder.string());
}

void PrivateDirectory::ensureOwned(const std::filesystem::path &folder, Access access) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw UpdateRefusal::unsafeWorkDirectory(folder.string());
  }
  requireOwned(folder, access);
}

std::filesystem::path PrivateDirectory::create(const std::filesystem::path &root) {
  ensureOwned(root.parent_path(), Access::parentFolder);
  ensureOwned(root, Access::privateFolder);
  const auto folder = root / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  // Unlike in ensureOwned, EEXIST is refused here, because this folder must be new.
  if (::mkdir(folder.c_str(), 0700) != 0) throw UpdateRefusal::unsafeWorkDirectory(folder.string());
  requireOwned(folder, Access::privateFolder);
  return folder;
}

}  // namespace farhand
