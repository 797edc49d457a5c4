/*
 * Collects the matching names, then takes each through lstat, an optional lock attempt, a second
 * look and the rule's verdict before removing it. An entry that vanishes, changes or cannot be
 * removed is skipped, and the pass goes on with the next name. The caller learns only of entries
 * that were removed completely.
 */
#include "FarHandCore/Identity/StaleEntrySweep.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "FarHandCore/Identity/OwnedDescriptor.h"

namespace {

bool sameEntry(const struct stat &one, const struct stat &other) {
  // An inode number is unique only within its device, so both must match.
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

StaleEntrySweep::Entry entryOf(const struct stat &status) {
  using Clock = StaleEntrySweep::Clock;
  return {.isRegularFile = S_ISREG(status.st_mode),
          .isDirectory = S_ISDIR(status.st_mode),
          .owner = status.st_uid,
          .mode = status.st_mode & 07777,
          .modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
              std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)))};
}

// Tries to take the lock on the entry lstat described as `status`, through `descriptor` (opened on
// the same name); a lock taken stays with the descriptor.
StaleEntrySweep::Lock observeLock(const OwnedDescriptor &descriptor, const struct stat &status) {
  using Lock = StaleEntrySweep::Lock;
  struct stat opened {};
  // A failed open arrives here as a negative descriptor. An entry swapped in after the lstat fails
  // the comparison and is never locked.
  if (descriptor.get() < 0 || ::fstat(descriptor.get(), &opened) != 0 || !sameEntry(opened, status))
    return Lock::notObserved;
  if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0) return Lock::free;
  // EWOULDBLOCK alone proves another holder; other errors say nothing about an owner.
  return errno == EWOULDBLOCK ? Lock::held : Lock::notObserved;
}

}  // namespace

std::optional<StaleEntrySweep::Entry> StaleEntrySweep::inspect(const std::filesystem::path &path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return entryOf(status);
}

std::vector<std::string> StaleEntrySweep::sweep(const std::filesystem::path &folder, const Rule &rule) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (rule.acceptsName(name)) names.push_back(std::move(name));
  }
  std::vector<std::string> removed;
  for (const std::string &name : names) {
    const std::filesystem::path path = folder / name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) continue;
    Entry seen = entryOf(status);
    // Declared inside the loop body so that the lock outlasts the removal below and is released
    // before the next name.
    std::optional<OwnedDescriptor> lock;
    if (rule.triesLock(name, seen)) {
      const int directory = seen.isDirectory ? O_DIRECTORY : 0;
      // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOFOLLOW makes it fail on a
      // link, which then counts as notObserved.
      lock.emplace(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | directory));
      seen.lock = observeLock(*lock, status);
    }
    if (seen.lock == Lock::free) {
      struct stat again {};
      // The name may have been given to a new entry between the open and the lock; the lock would
      // then cover the old one.
      if (::lstat(path.c_str(), &again) != 0 || !sameEntry(again, status)) continue;
      // What it holds now that no owner can write in it.
      if (seen.isDirectory) {
        seen.empty = std::filesystem::is_empty(path, error);
        if (error) continue;
      }
    }
    // Entries whose lock was held or not observed are judged too, so the rule itself must decide
    // what those states mean.
    if (!rule.isStale(seen)) continue;
    if (seen.isDirectory) {
      std::filesystem::remove_all(path, error);
      if (error) continue;
    } else if (::unlink(path.c_str()) != 0) {
      continue;
    }
    removed.push_back(name);
  }
  return removed;
}
