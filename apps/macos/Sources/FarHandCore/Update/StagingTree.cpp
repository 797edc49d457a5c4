/*
 * Copies a bundle tree and checks trees for hard-linked files, using system calls that act on a
 * link itself and not on its target. clone hands the root to copyEntry, which acts by the kind of
 * entry and calls itself for a folder's children; the bytes of a regular file go through
 * copyContents. A failure at any depth unwinds the recursion to clone. The link checks are
 * separate: clone does not run them, so a caller that needs both must call both.
 */
#include "FarHandCore/Update/StagingTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "FarHandCore/Update/UpdateRefusal.h"

namespace farhand {

namespace fs = std::filesystem;

namespace {

UpdateRefusal copyFailed(const std::string &reason) {
  return UpdateRefusal::installFailed("could not copy the verified bundle: " + reason);
}

UpdateRefusal copyFailed(const fs::path &path, int error) {
  return copyFailed(path.string() + ": " + std::strerror(error));
}

// Closes the descriptor when the scope ends, also when a later step throws. Copying is deleted
// because two owners would close the same number twice.
struct Descriptor {
  int fd;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Null offsets make copy_file_range advance both descriptors' own positions, so each turn
// continues where the last one ended. When the call cannot serve this pair of files, the read loop
// takes over at `done`.
void copyContents(int from, int to, const fs::path &path, std::uint64_t size) {
  if (::ioctl(to, FICLONE, from) == 0) return;
  std::uint64_t done = 0;
  bool ranged = true;
  while (ranged && done < size) {
    const auto copied = ::copy_file_range(from, nullptr, to, nullptr, size - done, 0);
    if (copied < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        ranged = false;
        break;
      }
      throw copyFailed(path, errno);
    }
    // Zero means the source ended early: with a size of 10 and 6 bytes copied, the missing 4 would
    // otherwise keep the loop turning forever.
    if (copied == 0) throw copyFailed(path.string() + ": the file shrank while it was copied");
    done += static_cast<std::uint64_t>(copied);
  }
  if (ranged) return;
  if (::lseek(from, static_cast<off_t>(done), SEEK_SET) < 0 || ::lseek(to, static_cast<off_t>(done), SEEK_SET) < 0) {
    throw copyFailed(path, errno);
  }
  std::vector<char> block(1 << 20);
  while (true) {
    const auto count = ::read(from, block.data(), block.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw copyFailed(path, errno);
    if (count == 0) break;
    std::size_t written = 0;
    // write may take fewer bytes than offered, so the rest of the block is offered again before
    // the next read.
    while (written < static_cast<std::size_t>(count)) {
      const auto result = ::write(to, block.data() + written, static_cast<std::size_t>(count) - written);
      if (result < 0 && errno == EINTR) continue;
      if (result < 0) throw copyFailed(path, errno);
      written += static_cast<std::size_t>(result);
    }
  }
}

void copyEntry(const fs::path &source, const fs::path &destination) {
  struct stat status {};
  if (::lstat(source.c_str(), &status) != 0) throw copyFailed(source, errno);
  if (status.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) throw copyFailed(source.string() + ": set-id or sticky bit");
  const mode_t mode = status.st_mode & 0777;
  if (S_ISDIR(status.st_mode)) {
    // The folder stays 0700 until its children are in. With a source mode of 0555 set at once, the
    // owner could not create anything inside.
    if (::mkdir(destination.c_str(), 0700) != 0) throw copyFailed(destination, errno);
    // Names are collected first so that the directory is closed before the recursion, and deep
    // trees do not hold one open handle per level.
    std::vector<std::string> names;
    {
      DIR *dir = ::opendir(source.c_str());
      if (!dir) throw copyFailed(source, errno);
      while (const dirent *item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    for (const auto &name : names)
      copyEntry(source / name, destination / name);
    if (::chmod(destination.c_str(), mode) != 0) throw copyFailed(destination, errno);
  } else if (S_ISREG(status.st_mode)) {
    Descriptor from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (from.fd < 0) throw copyFailed(source, errno);
    // O_EXCL makes an existing entry an error, never something to overwrite. The final mode is set
    // with fchmod because the umask would cut bits from a mode given here.
    Descriptor to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.fd < 0) throw copyFailed(destination, errno);
    copyContents(from.fd, to.fd, source, static_cast<std::uint64_t>(status.st_size));
    if (::fchmod(to.fd, mode) != 0) throw copyFailed(destination, errno);
  } else if (S_ISLNK(status.st_mode)) {
    // readlink cuts a long target without an error, so the buffer has spare room: a 5-byte target
    // gets 7 bytes, and a result of 7 may be cut and is refused.
    std::vector<char> target(static_cast<std::size_t>(status.st_size) + 2);
    const auto length = ::readlink(source.c_str(), target.data(), target.size());
    if (length < 0) throw copyFailed(source, errno);
    if (static_cast<std::size_t>(length) >= target.size()) throw copyFailed(source.string() + ": the link changed");
    const std::string text(target.data(), static_cast<std::size_t>(length));
    if (::symlink(text.c_str(), destination.c_str()) != 0) throw copyFailed(destination, errno);
  } else {
    throw copyFailed(source.string() + ": not a file, folder or link");
  }
}

}  // namespace

void StagingTree::requireSingleLink(const fs::path &path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || (S_ISREG(status.st_mode) && status.st_nlink >= 2)) {
    throw UpdateRefusal::sharedStagingFile(path.string());
  }
}

void StagingTree::requireSingleLinks(const fs::path &bundle) {
  requireSingleLink(bundle);
  std::error_code error;
  fs::recursive_directory_iterator walk(bundle, fs::directory_options::none, error);
  if (error) throw UpdateRefusal::sharedStagingFile(bundle.string());
  for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (error) throw UpdateRefusal::sharedStagingFile(bundle.string());
    requireSingleLink(walk->path());
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop, so the
  // error has to be looked at once more here.
  if (error) throw UpdateRefusal::sharedStagingFile(bundle.string());
}

void StagingTree::clone(const fs::path &source, const fs::path &destination) {
  try {
    copyEntry(source, destination);
  } catch (...) {
    // An error of the removal is dropped so that the caller sees why the copy failed.
    std::error_code ignored;
    fs::remove_all(destination, ignored);
    throw;
  }
}

}  // namespace farhand
