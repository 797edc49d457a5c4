#include "FarHandCore/Update/MountedDiskImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t blockSize = 512;

UpdateRefusal damaged(const std::string &what) { return UpdateRefusal::imageUnusable("archive " + what); }

std::string field(const char *start, std::size_t length) { return std::string(start, strnlen(start, length)); }

// An octal number field of a header: digits, optionally surrounded by spaces and ended by NUL.
std::uint64_t octal(const char *start, std::size_t length) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < length && start[i] == ' ')
    ++i;
  std::size_t digits = 0;
  for (; i < length && start[i] >= '0' && start[i] <= '7'; ++i, ++digits) {
    if (value > (UINT64_MAX >> 3)) throw damaged("has a number out of range");
    value = value * 8 + static_cast<std::uint64_t>(start[i] - '0');
  }
  for (; i < length; ++i) {
    if (start[i] != ' ' && start[i] != '\0') throw damaged("has a malformed header");
  }
  if (digits == 0) throw damaged("has a malformed header");
  return value;
}

bool checksumMatches(const std::array<char, blockSize> &header) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < blockSize; ++i) {
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  }
  return sum == octal(header.data() + 148, 8);
}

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
      fs::create_directory(current);
      continue;
    }
    if (!S_ISDIR(status.st_mode)) throw damaged("entry lies below a link or file: " + relative.string());
  }
}

void writeFile(std::ifstream &in, const fs::path &target, std::uint64_t size, mode_t mode) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) throw fs::filesystem_error("could not unpack", target, std::error_code(errno, std::generic_category()));
  std::vector<char> buffer(1 << 16);
  std::uint64_t left = size;
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(chunk))) {
      ::close(fd);
      throw damaged("is truncated");
    }
    std::size_t done = 0;
    while (done < chunk) {
      const auto written = ::write(fd, buffer.data() + done, chunk - done);
      if (written < 0) {
        const int error = errno;
        ::close(fd);
        throw fs::filesystem_error("could not unpack", target, std::error_code(error, std::generic_category()));
      }
      done += static_cast<std::size_t>(written);
    }
    left -= chunk;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  const auto padding = (blockSize - size % blockSize) % blockSize;
  in.seekg(static_cast<std::streamoff>(padding), std::ios::cur);
}

void unpack(const fs::path &image, const fs::path &volume) {
  std::ifstream in(image, std::ios::binary);
  if (!in) throw fs::filesystem_error("could not open", image, std::make_error_code(std::errc::io_error));
  std::array<char, blockSize> header{};
  bool sawEnd = false;
  while (in.read(header.data(), blockSize)) {
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == 0; })) {
      sawEnd = true;
      break;
    }
    if (!checksumMatches(header)) throw damaged("has a damaged header");
    std::string name = field(header.data(), 100);
    if (std::memcmp(header.data() + 257, "ustar", 5) == 0) {
      const std::string prefix = field(header.data() + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    const auto size = octal(header.data() + 124, 12);
    const auto mode = static_cast<mode_t>(octal(header.data() + 100, 8) & 0755);
    const char type = header[156];
    const auto relative = safeRelative(name);
    const auto target = volume / relative;
    requireRealFolders(volume, relative);
    switch (type) {
      case '0':
      case '\0':
        writeFile(in, target, size, mode);
        break;
      case '5':
        if (::mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
          throw fs::filesystem_error("could not unpack", target, std::error_code(errno, std::generic_category()));
        }
        if (!fs::is_directory(fs::symlink_status(target))) throw damaged("entry replaces a file: " + name);
        break;
      case '2': {
        const fs::path link(field(header.data() + 157, 100));
        // The target, read from the link's own folder, must stay inside the volume.
        int depth = 0;
        bool inside = !link.empty() && !link.is_absolute();
        for (const auto &part : relative.parent_path() / link) {
          if (part == "..") {
            inside = inside && --depth >= 0;
          } else if (!part.empty() && part != ".") {
            ++depth;
          }
        }
        if (!inside) throw damaged("link leaves the archive: " + name);
        fs::create_symlink(link, target);
        break;
      }
      default:
        throw damaged("entry is of an unsupported kind: " + name);
    }
  }
  if (!sawEnd) throw damaged("is truncated");
}

}  // namespace

MountedDiskImage MountedDiskImage::attach(const fs::path &image, const fs::path &root) {
  fs::create_directories(root);
  const auto volume = root / "volume";
  fs::create_directory(volume);
  MountedDiskImage mounted(volume);
  try {
    unpack(image, volume);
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
