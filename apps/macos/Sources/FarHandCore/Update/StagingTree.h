// Rules for the trees self-update copies: no regular file may share its contents with a file
// outside the tree through a second hard link, and a copy is made entry by entry without following
// any link. Stateless; any thread; blocks while it walks or copies.
#pragma once

#include <filesystem>

namespace farhand {

struct StagingTree {
  // Refuses sharedStagingFile(path) when the entry (not followed) cannot be read or is a regular
  // file with two or more links. Other kinds pass.
  static void requireSingleLink(const std::filesystem::path &path);
  // requireSingleLink of the folder and of every entry below it; the first failure refuses.
  static void requireSingleLinks(const std::filesystem::path &bundle);

  // Copies the tree at `source` to `destination` (which must not exist): folders are made, links
  // recreated with their target text (never followed), regular files cloned with FICLONE where the
  // file system shares extents, otherwise copied with copy_file_range, otherwise read and written.
  // Every file and folder gets the source's permission bits & 0777 set explicitly; set-id and
  // sticky bits and any other kind of entry are refused. Refuses installFailed("could not copy the
  // verified bundle: " + the reason); a partial copy is removed.
  static void clone(const std::filesystem::path &source, const std::filesystem::path &destination);
};

}  // namespace farhand
