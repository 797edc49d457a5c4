// One pass over a folder that removes what processes that are gone left in it, judged by what
// lstat and the entry's flock show. LeftoverTemporaryFiles (temporary files of interrupted writes)
// and fh-sigprobe's ProbeFolder (folders of probes that ended) each bring their names and their
// rule; how a lock is observed and an entry removed is this one's.
//
// The names are read first (the folder is not changed while it is read). Then, for each name the
// rule accepts: lstat it (links not followed); when the rule asks, try its lock without blocking,
// through a descriptor opened on the same name without following links and checked to be the same
// entry, so that something put in its place since cannot stall the sweep or be locked instead. A
// lock taken is held until the entry is removed, so that no owner can be judged gone while the
// entry is still there. With the lock taken, the entry is looked at again (an entry made under the
// same name since is left alone) and, for a folder, whether it holds anything. The rule then
// judges it: a stale file is unlinked, a stale folder removed with everything in it; a failed
// removal leaves what it could not remove.
// Stateless; any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class StaleEntrySweep {
 public:
  using Clock = std::chrono::system_clock;

  // What trying an entry's lock showed.
  enum class Lock {
    notObserved,  // not tried, or could not be tried (not opened, or not the entry lstat saw)
    held,         // a live process holds it
    free,         // this process took it: no process holds it
  };

  // One folder entry as lstat sees it, and what the sweep saw of its lock and contents.
  struct Entry {
    bool isRegularFile = false;
    bool isDirectory = false;
    uid_t owner = 0;
    mode_t mode = 0;  // the permission bits
    Clock::time_point modified;
    Lock lock = Lock::notObserved;
    // Whether a folder whose lock this process took holds nothing; true for anything else.
    bool empty = true;
  };

  // What one kind of leftover looks like. Called on the sweeping thread during sweep() only.
  struct Rule {
    // The names the sweep looks at.
    std::function<bool(std::string_view name)> acceptsName;
    // From what lstat showed, whether the entry's lock is to be tried.
    std::function<bool(std::string_view name, const Entry &entry)> triesLock;
    // Whether the entry, with its lock (and a folder's contents) as observed, is to be removed.
    std::function<bool(const Entry &entry)> isStale;
  };

  // The entry at `path` as lstat sees it (lock not observed); none when it cannot be looked at.
  [[nodiscard]] static std::optional<Entry> inspect(const std::filesystem::path &path);

  // Removes the stale entries of `folder`; the names removed, in no particular order. A missing or
  // unreadable folder removes nothing.
  [[nodiscard]] static std::vector<std::string> sweep(const std::filesystem::path &folder, const Rule &rule);
};
