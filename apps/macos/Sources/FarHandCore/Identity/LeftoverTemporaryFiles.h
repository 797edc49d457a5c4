// Temporary files that an interrupted write left in a folder of ours, and the rule that clears them.
//
// An atomic write (SecureFile::writeAtomically, Qt's settings writer) puts its bytes in a temporary
// file beside the target and renames it over the target; a process killed in between leaves the
// temporary file behind, and in an identity folder it may hold a private key or the access code.
// A leftover is a folder entry with the writer's exact temporary name that is a regular file (not a
// link) of this user, with no permission for anyone else where the writer makes it owner-only.
// It is stale, and removed, when its writer is known to be gone:
// - SecureFile's writer holds an exclusive flock on its temporary file from before the file becomes
//   0600 until it is renamed, and the lock dies with the process. A 0600 SecureFile temporary file
//   whose lock can be taken is stale at once; one whose lock is held is a write still running,
//   however old.
// - Otherwise (Qt's settings writer takes no lock; a SecureFile temporary file that is not yet 0600
//   may not be locked yet) a leftover is stale only when older than minimumAge: a younger one may
//   belong to a write still running in another process and is left alone.
// Anything else in the folder is never touched.
//
// judge() is the pure rule; sweep() gives it to StaleEntrySweep, which observes the locks, applies
// the rule to one folder and removes the stale ones while holding their lock (a failed removal
// leaves the file, harmlessly).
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

#include "FarHandCore/Identity/StaleEntrySweep.h"

class LeftoverTemporaryFiles {
 public:
  static constexpr std::chrono::minutes minimumAge{1};

  using Clock = std::chrono::system_clock;
  // Whether a name is the writer's temporary name.
  using NameRule = std::function<bool(std::string_view name)>;

  enum class Permissions {
    ownerOnly,  // the writer makes its temporary files 0600: anything looser is not one of them
    any,        // the writer follows the umask
  };

  // What taking the writer's lock on the entry showed: notObserved when not tried (not a SecureFile
  // temporary file, not 0600) or it could not be tried; held while a write is running; free when
  // no writer is left.
  using WriterLock = StaleEntrySweep::Lock;

  // One folder entry as lstat sees it, and its lock as sweep() saw it.
  struct Entry {
    bool isRegularFile = false;
    uid_t owner = 0;
    mode_t mode = 0;
    Clock::time_point modified;
    WriterLock writerLock = WriterLock::notObserved;
  };

  enum class Judgement {
    notALeftover,  // another name, another kind of file, another owner or looser permissions
    young,         // a leftover's shape, but a write may still be running
    stale,         // a leftover to remove
  };

  // The temporary names SecureFile gives: "." + NAME + ".tmp-" + an upper-case UUID, for any
  // non-empty NAME.
  static bool isSecureFileTemporary(std::string_view name);
  // The temporary names Qt's settings writer gives for a file named `settingsFileName`:
  // settingsFileName + "." + six letters or digits.
  static bool isSettingsWriterTemporary(std::string_view name, std::string_view settingsFileName);

  // The entry at `file` (links not followed, lock not observed); none when it cannot be looked at.
  static std::optional<Entry> inspect(const std::filesystem::path &file);

  // The rule for an entry whose name already matched.
  static Judgement judge(const Entry &entry, Permissions permissions, uid_t user, Clock::time_point now);

  // Removes the stale leftovers in `folder` whose names `isTemporaryName` accepts, observing the
  // writer's lock on SecureFile temporary names only; the names removed, in no particular order. A
  // missing or unreadable folder removes nothing.
  static std::vector<std::string> sweep(const std::filesystem::path &folder, const NameRule &isTemporaryName,
                                        Permissions permissions, uid_t user, Clock::time_point now = Clock::now());
};
