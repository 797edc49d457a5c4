#include "FarHandCore/Update/MountedDiskImage.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "FarHandCore/Update/ContainedLink.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

namespace fs = std::filesystem;

namespace {

UpdateRefusal damaged(const std::string &what) { return UpdateRefusal::imageUnusable("archive " + what); }

// The entry's relative path, refused when it is empty, absolute or has a ".." part.
fs::path safeRelative(const std::string &name) {
  const fs::path path(name);
  if (name.empty() || path.is_absolute()) throw damaged("entry has an unsafe name: " + name);
  fs::path clean;
  for (const auto &part : path) {
    if (part == "..") throw damaged("entry has an unsafe name: " + name);
    if (part.empty() || part == ".") continue;
    clean /= part;
  }
  if (clean.empty()) throw damaged("entry has an unsafe name: " + name);
  return clean;
}

// No folder between the volume and the entry may be a link (or anything but a folder).
void requireRealFolders(const fs::path &volume, const fs::path &relative) {
  fs::path current = volume;
  for (const auto &part : relative.parent_path()) {
    current /= part;
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      if (::mkdir(current.c_str(), 0755) != 0) {
        throw fs::filesystem_error("could not unpack", current, std::error_code(errno, std::generic_category()));
      }
      continue;
    }
    if (!S_ISDIR(status.st_mode)) throw damaged("entry lies below a link or file: " + relative.string());
  }
}

struct Reader {
  archive *handle = archive_read_new();
  Reader() = default;
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  ~Reader() { archive_read_free(handle); }

  UpdateRefusal failure() const {
    const char *text = archive_error_string(handle);
    return damaged(std::string("is unreadable: ") + (text ? text : "unknown error"));
  }
};

// Counts what the archive unpacks to, against the caps.
struct Budget {
  MountedDiskImage::Limits limits;
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;

  void addEntry() {
    if (++entries > limits.entries) throw damaged("has more than " + std::to_string(limits.entries) + " entries");
  }
  void addBytes(std::uint64_t count) {
    bytes += count;
    if (bytes > limits.bytes) throw damaged("unpacks to more than " + std::to_string(limits.bytes) + " bytes");
  }
};

void writeFile(Reader &reader, const fs::path &target, mode_t mode, Budget &budget) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw fs::filesystem_error("could not unpack", target, std::error_code(errno, std::generic_category()));
  const auto closeAndThrow = [&](auto &&error) {
    ::close(fd);
    throw error;
  };
  std::vector<char> buffer(1 << 16);
  while (true) {
    const auto count = archive_read_data(reader.handle, buffer.data(), buffer.size());
    if (count < 0) closeAndThrow(reader.failure());
    if (count == 0) break;
    try {
      budget.addBytes(static_cast<std::uint64_t>(count));
    } catch (const UpdateRefusal &refusal) {
      closeAndThrow(refusal);
    }
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
      const auto written = ::write(fd, buffer.data() + done, static_cast<std::size_t>(count) - done);
      if (written < 0) {
        if (errno == EINTR) continue;
        closeAndThrow(fs::filesystem_error("could not unpack", target, std::error_code(errno, std::generic_category())));
      }
      done += static_cast<std::size_t>(written);
    }
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

// The volume's top, open for judging links relative to it.
struct Folder {
  int fd;
  explicit Folder(const fs::path &path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (fd < 0) throw fs::filesystem_error("could not unpack", path, std::error_code(errno, std::generic_category()));
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
  ~Folder() { ::close(fd); }
};

void unpack(const fs::path &image, const fs::path &volume, MountedDiskImage::Limits limits) {
  Reader reader;
  archive_read_support_format_tar(reader.handle);
  archive_read_support_filter_none(reader.handle);
  archive_read_support_filter_gzip(reader.handle);
  archive_read_support_filter_xz(reader.handle);
  archive_read_support_filter_zstd(reader.handle);
  if (archive_read_open_filename(reader.handle, image.c_str(), 1 << 16) != ARCHIVE_OK) throw reader.failure();
  Budget budget{limits};
  const Folder top(volume);
  archive_entry *entry = nullptr;
  while (true) {
    const int result = archive_read_next_header(reader.handle, &entry);
    if (result == ARCHIVE_EOF) break;
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) throw reader.failure();
    budget.addEntry();
    const char *pathname = archive_entry_pathname(entry);
    const std::string name = pathname ? pathname : "";
    const auto relative = safeRelative(name);
    const auto target = volume / relative;
    const bool hardLink = archive_entry_hardlink(entry) != nullptr;
    const auto type = archive_entry_filetype(entry);
    if (hardLink || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)) {
      throw damaged("entry is of an unsupported kind: " + name);
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.bytes - std::min(limits.bytes, budget.bytes)) {
      throw damaged("unpacks to more than " + std::to_string(limits.bytes) + " bytes");
    }
    requireRealFolders(volume, relative);
    const auto mode = static_cast<mode_t>(archive_entry_perm(entry) & 0755);
    if (type == AE_IFREG) {
      writeFile(reader, target, mode, budget);
    } else if (type == AE_IFDIR) {
      if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
        throw fs::filesystem_error("could not unpack", target, std::error_code(errno, std::generic_category()));
      }
      if (!fs::is_directory(fs::symlink_status(target))) throw damaged("entry replaces a file: " + name);
    } else {
      const char *linkText = archive_entry_symlink(entry);
      const fs::path link(linkText ? linkText : "");
      if (!linkStaysInside(relative, link)) throw damaged("link leaves the archive: " + name);
      if (::symlink(link.c_str(), target.c_str()) != 0) {
        throw fs::filesystem_error("could not unpack", target, std::error_code(errno, std::generic_category()));
      }
      if (!linkResolvesInside(top.fd, relative.string())) throw damaged("link leaves the archive: " + name);
    }
  }
  // A link laid down later can change where an earlier one leads: every link, once more, in the
  // finished volume.
  for (auto item = fs::recursive_directory_iterator(volume); item != fs::recursive_directory_iterator(); ++item) {
    if (!item->is_symlink()) continue;
    const auto relative = item->path().lexically_relative(volume);
    if (!linkResolvesInside(top.fd, relative.string())) throw damaged("link leaves the archive: " + relative.string());
  }
}

}  // namespace

MountedDiskImage MountedDiskImage::attach(const fs::path &image, const fs::path &root, Limits limits) {
  fs::create_directories(root);
  const auto volume = root / "volume";
  fs::create_directory(volume);
  MountedDiskImage mounted(volume);
  try {
    unpack(image, volume, limits);
  } catch (...) {
    mounted.detach();
    throw;
  }
  return mounted;
}

fs::path MountedDiskImage::bundledApp() const {
  const auto app = mountPoint_ / UpdateTrust::appName;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(app, error))) throw UpdateRefusal::appMissingFromImage();
  return app;
}

void MountedDiskImage::detach() const {
  std::error_code ignored;
  fs::remove_all(mountPoint_, ignored);
}

}  // namespace farhand
