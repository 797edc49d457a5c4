#include "FarHandCore/Identity/LeftoverTemporaryFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

#include "FarHandCore/Identity/OwnedDescriptor.h"
#include "FarHandCore/Identity/SecureFile.h"

bool LeftoverTemporaryFiles::isSecureFileTemporary(std::string_view name) {
  constexpr std::string_view marker = ".tmp-";
  constexpr std::size_t uuidLength = 36;
  if (name.size() < 1 + 1 + marker.size() + uuidLength || name.front() != '.') return false;
  const std::string_view target = name.substr(1, name.size() - 1 - marker.size() - uuidLength);
  return SecureFile::isTemporaryName(name, target);
}

bool LeftoverTemporaryFiles::isSettingsWriterTemporary(std::string_view name, std::string_view settingsFileName) {
  constexpr std::size_t suffixLength = 6;
  if (settingsFileName.empty() || name.size() != settingsFileName.size() + 1 + suffixLength) return false;
  if (!name.starts_with(settingsFileName) || name[settingsFileName.size()] != '.') return false;
  for (const char character : name.substr(settingsFileName.size() + 1))
    if (std::isalnum(static_cast<unsigned char>(character)) == 0) return false;
  return true;
}

namespace {

// Tries to take the writer's lock on the file lstat described as `entry`, through `descriptor`
// (opened on the same name); a lock taken stays with the descriptor.
LeftoverTemporaryFiles::WriterLock observeLock(const OwnedDescriptor &descriptor, const struct stat &entry) {
  using WriterLock = LeftoverTemporaryFiles::WriterLock;
  struct stat opened {};
  if (descriptor.get() < 0 || ::fstat(descriptor.get(), &opened) != 0 || opened.st_dev != entry.st_dev ||
      opened.st_ino != entry.st_ino)
    return WriterLock::notObserved;
  if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0) return WriterLock::free;
  return errno == EWOULDBLOCK ? WriterLock::held : WriterLock::notObserved;
}

LeftoverTemporaryFiles::Entry entryOf(const struct stat &status) {
  using Clock = LeftoverTemporaryFiles::Clock;
  return {.isRegularFile = S_ISREG(status.st_mode),
          .owner = status.st_uid,
          .mode = status.st_mode & 07777,
          .modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
              std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)))};
}

}  // namespace

std::optional<LeftoverTemporaryFiles::Entry> LeftoverTemporaryFiles::inspect(const std::filesystem::path &file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return std::nullopt;
  return entryOf(status);
}

LeftoverTemporaryFiles::Judgement LeftoverTemporaryFiles::judge(const Entry &entry, Permissions permissions, uid_t user,
                                                                Clock::time_point now) {
  if (!entry.isRegularFile || entry.owner != user) return Judgement::notALeftover;
  if (permissions == Permissions::ownerOnly && (entry.mode & 077) != 0) return Judgement::notALeftover;
  if (entry.writerLock == WriterLock::held) return Judgement::young;
  // The writer makes its file 0600 only once it holds the lock; before that a free lock says nothing.
  if (entry.writerLock == WriterLock::free && entry.mode == SecureFile::fileMode) return Judgement::stale;
  return now - entry.modified > minimumAge ? Judgement::stale : Judgement::young;
}

std::vector<std::string> LeftoverTemporaryFiles::sweep(const std::filesystem::path &folder,
                                                       const NameRule &isTemporaryName, Permissions permissions,
                                                       uid_t user, Clock::time_point now) {
  std::vector<std::string> removed;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const auto name = entry->path().filename().string();
    if (!isTemporaryName(name)) continue;
    const auto &file = entry->path();
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) continue;
    Entry seen = entryOf(status);
    // Only a 0600 file is tried: before that its writer may not hold the lock yet, and taking it
    // first would fail the write. A lock taken is held until the file is removed, so that no writer
    // can be judged gone while it is still there. Non-blocking, so that something put in the file's
    // place since lstat cannot stall the sweep.
    std::optional<OwnedDescriptor> lock;
    if (S_ISREG(status.st_mode) && seen.mode == SecureFile::fileMode && isSecureFileTemporary(name)) {
      lock.emplace(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      seen.writerLock = observeLock(*lock, status);
    }
    if (judge(seen, permissions, user, now) == Judgement::stale && ::unlink(file.c_str()) == 0) removed.push_back(name);
  }
  return removed;
}
