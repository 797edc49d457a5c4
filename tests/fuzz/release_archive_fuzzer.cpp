// Arbitrary bytes as a downloaded release archive, unpacked through the release's volume as the
// installer does it. Nothing may crash or throw anything but an update refusal or a file-system
// error; whatever it unpacks stays inside the volume (no link points out of it, no file gains a
// set-ID bit), nothing appears beside it, and detaching leaves no volume behind.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "FarHandCore/Update/MountedDiskImage.h"
#include "FarHandCore/Update/UpdateRefusal.h"

namespace fs = std::filesystem;

namespace {

// A folder of this process, made on first use and removed with the process's other statics when it
// exits normally (as the driver and libFuzzer do at the end of a run).
struct OwnFolder {
  fs::path path;
  OwnFolder() {
    std::string pattern = (fs::temp_directory_path() / "archive-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  OwnFolder(const OwnFolder &) = delete;
  OwnFolder &operator=(const OwnFolder &) = delete;
  ~OwnFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const fs::path &base() {
  static const OwnFolder made;
  return made.path;
}

// True when `path` lies inside `folder` (both already resolved).
bool inside(const fs::path &path, const fs::path &folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Where the link at `path` leads, resolved by the file system through every link on the way (the
// part that does not exist taken as written), or nothing for a loop.
std::optional<fs::path> resolved(const fs::path &path) {
  std::error_code error;
  auto out = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return out;
}

void checkVolume(const fs::path &volume) {
  const auto top = fs::canonical(volume);
  for (auto entry = fs::recursive_directory_iterator(volume); entry != fs::recursive_directory_iterator(); ++entry) {
    const auto status = fs::symlink_status(entry->path());
    if (fs::is_symlink(status)) {
      // Judged by where it leads, not by its text: a chain of links whose texts all stay inside
      // can lead out of the volume.
      const auto target = fs::read_symlink(entry->path());
      const auto leadsTo = resolved(entry->path());
      if (target.is_absolute() || !leadsTo || !inside(*leadsTo, top)) std::abort();
    } else if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      std::abort();
    }
    struct stat raw {};
    if (::lstat(entry->path().c_str(), &raw) == 0 && (raw.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const fs::path image = base() / "release.tar";
  const fs::path root = base() / "work";
  {
    std::ofstream file(image, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  try {
    const auto volume = farhand::MountedDiskImage::attach(image, root);
    checkVolume(volume.mountPoint());
    try {
      (void)volume.bundledApp();  // only whether it answers or refuses cleanly matters
    } catch (const farhand::UpdateRefusal &) {
    }
    volume.detach();
  } catch (const farhand::UpdateRefusal &) {
  } catch (const fs::filesystem_error &) {
  }
  // A refused or detached archive leaves nothing but the (empty) work folder and the image.
  for (const auto &entry : fs::directory_iterator(base()))
    if (entry.path() != image && entry.path() != root) std::abort();
  if (fs::exists(root) && !fs::is_empty(root)) std::abort();
  return 0;
}
