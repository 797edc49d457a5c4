#include "ProbeFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "FarHandCore/Identity/IdentityFileError.h"
#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"
#include "FarHandCore/Identity/OwnedDescriptor.h"

namespace {

constexpr std::string_view prefix = "fh-sigprobe-";
constexpr std::size_t suffixLength = 6;

int openFolder(const std::filesystem::path &folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool sameFile(const struct stat &one, const struct stat &other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Tries to take the lock on the folder lstat described as `entry`, through `folder` (opened on the
// same name); a lock taken stays with the descriptor.
ProbeFolder::Lock observeLock(const OwnedDescriptor &folder, const struct stat &entry) {
  struct stat opened {};
  if (folder.get() < 0 || ::fstat(folder.get(), &opened) != 0 || !sameFile(opened, entry))
    return ProbeFolder::Lock::notObserved;
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) return ProbeFolder::Lock::free;
  return errno == EWOULDBLOCK ? ProbeFolder::Lock::held : ProbeFolder::Lock::notObserved;
}

ProbeFolder::Entry entryOf(const struct stat &status) {
  using Clock = ProbeFolder::Clock;
  return {.isDirectory = S_ISDIR(status.st_mode),
          .owner = status.st_uid,
          .mode = status.st_mode & 07777,
          .modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
              std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)))};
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
  // The names first: the folder is not changed while it is read.
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (isFolderName(name)) names.push_back(std::move(name));
  }
  std::vector<std::string> removed;
  for (const std::string &name : names) {
    const std::filesystem::path folder = parent / name;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) continue;
    Entry seen = entryOf(status);
    if (judge(seen, user, now) == Judgement::notAProbeFolder) continue;
    const OwnedDescriptor lock(openFolder(folder));
    seen.lock = observeLock(lock, status);
    // Still the folder locked (not one made under the same name since), and what it holds now that
    // no probe can write in it.
    struct stat again {};
    if (seen.lock == Lock::free && (::lstat(folder.c_str(), &again) != 0 || !sameFile(again, status))) continue;
    seen.empty = std::filesystem::is_empty(folder, error);
    if (error) continue;
    if (judge(seen, user, now) != Judgement::stale) continue;
    std::filesystem::remove_all(folder, error);
    if (!error) removed.push_back(name);
  }
  return removed;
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
