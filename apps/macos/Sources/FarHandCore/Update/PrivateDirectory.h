// Owner-only folders for self-update's work. A folder is used only when it is a real directory
// (not a link) owned by the process's real user with no permission bits of the access rule's mask;
// an existing folder with looser permissions is refused, never re-moded. Refusals are
// unsafeWorkDirectory(path). Stateless; any thread.
#pragma once

#include <filesystem>

namespace farhand {

struct PrivateDirectory {
  enum class Access {
    // The folder that holds the work root: no write permission for group or others (mask 022).
    parentFolder,
    // The work root and every download folder: nothing for group or others (mask 077).
    privateFolder,
  };

  // Makes sure the root's parent and the root exist and are owned (creating each, one level, with
  // mode 0700 when missing), then creates a new folder named by a fresh UUID inside the root with
  // mode 0700 and returns its path. The root's grandparent must already exist.
  static std::filesystem::path create(const std::filesystem::path &root);

  // Creates the folder with mode 0700 (one level) unless it exists, then requireOwned.
  static void ensureOwned(const std::filesystem::path &folder, Access access);

  // Refuses unless the entry (not followed when a link) is a directory owned by the real user whose
  // mode has none of the access rule's bits.
  static void requireOwned(const std::filesystem::path &folder, Access access);
};

}  // namespace farhand
