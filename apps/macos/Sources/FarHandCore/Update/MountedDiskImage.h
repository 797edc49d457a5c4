// A release's application folder, unpacked from its downloaded archive.
//
// Releases are delivered as a tar archive (ustar, pax or GNU; uncompressed or compressed with gzip,
// xz or zstd; read through libarchive) holding "Tamberlowen.app/". attach() unpacks it into a fresh folder "volume" under a root inside the installer's private work
// folder; detach() removes that folder again. Nothing in the archive can reach outside the volume:
// every entry is a regular file, a folder or a symbolic link, its name is relative without any ".."
// part, no entry is written through a link, and a link's target must be relative and, resolved
// through the links of the volume, lead nowhere outside it (judged as each link is laid down and
// again for every link once the archive is unpacked, since a later link can change where an
// earlier one leads; see ContainedLink). Hard links, devices, FIFOs and sockets are refused. Files are created with
// O_EXCL|O_NOFOLLOW below folders checked with lstat, and keep only their permission bits & 0755
// (never set-user-ID and the like). At most `Limits::entries` entries and `Limits::bytes` bytes of
// file contents are unpacked (the archive's own headers are not trusted for this: the bytes are
// counted as they are written). The archive was already checked against the announced size and
// digest before it gets here; a damaged one is refused with libarchive's own words.
//
// Failures of its own are UpdateRefusal values; errors of the file system pass through as
// std::filesystem::filesystem_error. Blocks its thread; the installer calls it off the main thread.
#pragma once

#include <cstdint>
#include <filesystem>

namespace farhand {

class MountedDiskImage {
 public:
  struct Limits {
    // 2 GiB of file contents and 100,000 entries.
    std::uint64_t bytes = 2'147'483'648;
    std::uint64_t entries = 100'000;
  };

  // Unpacks `image` into a new folder "volume" under `root` (created with any missing folders).
  // Refuses imageUnusable("archive " + what is wrong) for a damaged archive or an unsafe entry;
  // whatever was unpacked before the refusal is removed.
  static MountedDiskImage attach(const std::filesystem::path &image, const std::filesystem::path &root,
                                 Limits limits);
  static MountedDiskImage attach(const std::filesystem::path &image, const std::filesystem::path &root) {
    return attach(image, root, Limits{});
  }

  // The application folder of the volume: "Tamberlowen.app", a real folder (not a link).
  // Refuses appMissingFromImage otherwise.
  std::filesystem::path bundledApp() const;

  // Removes the unpacked volume; never fails.
  void detach() const;

  const std::filesystem::path &mountPoint() const { return mountPoint_; }

 private:
  explicit MountedDiskImage(std::filesystem::path mountPoint) : mountPoint_(std::move(mountPoint)) {}

  std::filesystem::path mountPoint_;
};

}  // namespace farhand
