// The probe's temporary folder ("fh-sigprobe-XXXXXX" in the temporary folder, owner-only), and the
// rule that clears the folders of probes that are gone.
//
// A probe holds an exclusive flock on its folder (through a descriptor opened on the folder itself)
// from before it writes anything in it until the folder is removed at its exit. The lock dies with
// the process however it ends, SIGKILL included, while the folder and the private key in it stay.
// So, as for the identity library's leftover temporary files (LeftoverTemporaryFiles), a folder
// with the probe's name that is a directory (not a link) of this user, with no permission for
// anyone else, is judged by its lock:
// - held: a probe still runs and owns it; it is never touched, however old;
// - free, and the folder holds something: its probe took the lock before it wrote, so it is gone:
//   stale at once;
// - free and empty: it may be a probe between making its folder and locking it, so it is stale only
//   when older than LeftoverTemporaryFiles::minimumAge.
// Anything else in the temporary folder is never touched.
//
// judge() is the pure rule; sweep() gives it to StaleEntrySweep (the sweep LeftoverTemporaryFiles
// uses too), which observes the locks, applies the rule to the folders in one place and removes
// the stale ones while holding their lock. The object itself is one probe's folder: made
// and locked by the constructor, removed (then unlocked) by the destructor.
// Any thread: judge() and sweep() keep no state, and the object changes nothing between its
// constructor and its destructor.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FarHandCore/Identity/StaleEntrySweep.h"

class ProbeFolder {
 public:
  using Clock = std::chrono::system_clock;

  // What taking a folder's lock showed: notObserved when it could not be tried (the folder could
  // not be opened, or changed meanwhile); held while a running probe holds it; free when this
  // process took it, and no probe holds the folder.
  using Lock = StaleEntrySweep::Lock;

  // One folder entry as lstat sees it, and its lock as sweep() saw it.
  struct Entry {
    bool isDirectory = false;
    uid_t owner = 0;
    mode_t mode = 0;
    Clock::time_point modified;
    bool empty = true;
    Lock lock = Lock::notObserved;
  };

  enum class Judgement {
    notAProbeFolder,  // another kind of entry, another owner or looser permissions
    inUse,            // a probe may still own it
    stale,            // left by a probe that is gone: to remove
  };

  // The names the probe's folders get: "fh-sigprobe-" and six letters or digits.
  [[nodiscard]] static bool isFolderName(std::string_view name);
  // The rule for an entry whose name already matched.
  [[nodiscard]] static Judgement judge(const Entry &entry, uid_t user, Clock::time_point now);
  // Removes the stale probe folders in `parent` with everything in them; the names removed, in no
  // particular order. A missing or unreadable folder removes nothing.
  [[nodiscard]] static std::vector<std::string> sweep(const std::filesystem::path &parent, uid_t user,
                                                      Clock::time_point now = Clock::now());

  // Makes a new folder in `parent` and takes its lock. Throws IdentityFileError::io when either fails.
  explicit ProbeFolder(const std::filesystem::path &parent);
  ~ProbeFolder();
  ProbeFolder(const ProbeFolder &) = delete;
  ProbeFolder &operator=(const ProbeFolder &) = delete;

  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
  int lock_ = -1;
};
