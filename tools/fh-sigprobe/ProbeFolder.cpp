#include "ProbeFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "FarHandCore/Identity/IdentityFileError.h"
#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"
#include "FarHandCore/Identity/StaleEntrySweep.h"

namespace {

constexpr std::string_view prefix = "fh-sigprobe-";
constexpr std::size_t suffixLength = 6;

int openFolder(const std::filesystem::path &folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

ProbeFolder::Entry entryOf(const StaleEntrySweep::Entry &seen) {
  return {.isDirectory = seen.isDirectory,
          .owner = seen.owner,
          .mode = seen.mode,
          .modified = seen.modified,
          .empty = seen.empty,
          .lock = seen.lock};
}

}  // namespace

bool ProbeFolder::isFolderName(std::string_view name) {
  if (name.size() != prefix.size() + suffixLength || !name.starts_with(prefix)) return false;
  for (const char character : name.substr(prefix.size()))
    if (std::isalnum(static_cast<unsigned char>(character)) == 0) return false;
  return true;
}

ProbeFolder::Judgement ProbeFolder::judge(const Entry &entry, uid_t user, Clock::time_point now) {
  if (!entry.isDirectory || entry.owner != user || (entry.mode & 077) != 0) return Judgement::notAProbeFolder;
  // Without the lock nothing is known of its probe: a folder is removed only while this process
  // holds its lock.
  if (entry.lock != Lock::free) return Judgement::inUse;
  // Its probe locks it before it writes anything in it; before that a free lock says nothing.
  if (!entry.empty) return Judgement::stale;
  return now - entry.modified > LeftoverTemporaryFiles::minimumAge ? Judgement::stale : Judgement::inUse;
}

std::vector<std::string> ProbeFolder::sweep(const std::filesystem::path &parent, uid_t user, Clock::time_point now) {
  return StaleEntrySweep::sweep(
      parent, {.acceptsName = &ProbeFolder::isFolderName,
               // Only what may be a probe's folder is opened.
               .triesLock =
                   [&](std::string_view, const StaleEntrySweep::Entry &seen) {
                     return judge(entryOf(seen), user, now) != Judgement::notAProbeFolder;
                   },
               .isStale = [&](const StaleEntrySweep::Entry &seen) {
                 return judge(entryOf(seen), user, now) == Judgement::stale;
               }});
}

ProbeFolder::ProbeFolder(const std::filesystem::path &parent) {
  std::string pattern = (parent / (std::string(prefix) + std::string(suffixLength, 'X'))).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw IdentityFileError::io("could not make a temporary identity folder in " + parent.string() + ": " +
                                std::strerror(errno));
  path_ = pattern;
  lock_ = openFolder(path_);
  // Waits while another probe's sweep holds the lock to look at the new, empty folder.
  int locked = -1;
  while (lock_ >= 0 && (locked = ::flock(lock_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const int failure = errno;
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    ::rmdir(path_.c_str());
    throw IdentityFileError::io("could not lock the temporary identity folder: " + std::string(std::strerror(failure)));
  }
}

ProbeFolder::~ProbeFolder() {
  // Removed while still locked, so that no sweep takes a folder being removed for one left behind.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  ::close(lock_);
}
