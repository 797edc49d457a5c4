/*
 * A write goes through a locked temporary file in the target's own folder: ensureDirectory
 * prepares the folder, TemporaryFile creates and locks the file, and writeAtomically fills it,
 * syncs it and renames it over the target. A read tightens the permissions first and then collects
 * the bytes. The folder helpers throw std::system_error, which ensureDirectory turns into a
 * SecureFileError carrying the path the caller asked for. Writers of the same target are kept
 * apart by unique temporary names, and the last rename wins.
 */
#include "FarHandCore/Identity/SecureFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

SecureFileError::SecureFileError(Kind kind, std::string path, std::string underlying, int errorNumber)
    : kind_(kind), path_(std::move(path)), underlying_(std::move(underlying)), errorNumber_(errorNumber) {
  // The parameters have been moved from by now, so the sentences must be built from the members. A
  // failed rename has no underlying text; its wording comes from the errno.
  switch (kind_) {
    case Kind::directoryUnavailable:
      description_ = "Could not create or secure " + path_ + ": " + underlying_;
      break;
    case Kind::writeFailed:
      description_ = "Could not write " + path_ + ": " + underlying_;
      break;
    case Kind::renameFailed:
      description_ = "Could not atomically replace " + path_ + " (errno " + std::to_string(errorNumber_) + ": " +
                     SecureFile::errorText(errorNumber_) + ")";
      break;
    case Kind::readFailed:
      description_ = "Could not read " + path_ + ": " + underlying_;
      break;
  }
}

SecureFileError SecureFileError::directoryUnavailable(std::string path, std::string underlying) {
  return {Kind::directoryUnavailable, std::move(path), std::move(underlying), 0};
}
SecureFileError SecureFileError::writeFailed(std::string path, std::string underlying) {
  return {Kind::writeFailed, std::move(path), std::move(underlying), 0};
}
SecureFileError SecureFileError::renameFailed(std::string path, int errorNumber) {
  return {Kind::renameFailed, std::move(path), {}, errorNumber};
}
SecureFileError SecureFileError::readFailed(std::string path, std::string underlying) {
  return {Kind::readFailed, std::move(path), std::move(underlying), 0};
}

std::string SecureFile::errorText(int errorNumber) { return std::strerror(errorNumber); }

bool SecureFile::isTemporaryName(std::string_view name, std::string_view targetName) {
  const std::string prefix = "." + std::string(targetName) + ".tmp-";
  // For the target "a.json" the prefix is ".a.json.tmp-", 12 characters, so a match is 48
  // characters long with the UUID's 36. An empty target name is refused, since its prefix would
  // belong to no file.
  if (targetName.empty() || !name.starts_with(prefix)) return false;
  const std::string_view uuid = name.substr(prefix.size());
  constexpr std::string_view shape = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
  if (uuid.size() != shape.size()) return false;
  for (std::size_t index = 0; index < uuid.size(); ++index) {
    const char character = uuid[index];
    const bool hex = (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
    // Where the shape has a dash the name must have one too; everywhere else it needs a digit or A
    // to F. Lower-case hex is refused because writeAtomically upper-cases its UUID.
    if (shape[index] == '-' ? character != '-' : !hex) return false;
  }
  return true;
}

namespace {

// Permission bits of a path (symbolic links followed), set-id and sticky bits ignored.
mode_t permissionBits(const fs::path &path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw SecureFileError::readFailed(path.string(), SecureFile::errorText(errno));
  }
  // The mask also drops the file type: a regular file's 0100644 becomes 0644.
  return status.st_mode & 0777;
}

// Creates the folder and its missing parents, each with mode 0700.
void createDirectories(const fs::path &directory) {
  const fs::path parent = directory.parent_path();
  // These two tests end the recursion: a bare relative name has an empty parent, and the root is
  // its own parent. With only /a present, /a/b/c first recurses to make /a/b, then makes c.
  // Parents that already exist keep their permissions.
  if (!parent.empty() && parent != directory) {
    struct stat status {};
    if (::stat(parent.c_str(), &status) != 0) {
      if (errno != ENOENT) throw std::system_error(errno, std::generic_category());
      createDirectories(parent);
    }
  }
  // Another process may create the folder between the check and this call, so EEXIST is accepted
  // and the chmod below still applies.
  if (::mkdir(directory.c_str(), SecureFile::directoryMode) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category());
  }
  // The creation mask may have taken bits away.
  if (::chmod(directory.c_str(), SecureFile::directoryMode) != 0) {
    throw std::system_error(errno, std::generic_category());
  }
}

// The temporary file of one writeAtomically. It is created with no permissions at all and becomes
// 0600 only once this writer holds an exclusive flock on it, which it keeps until the file is renamed
// or gone: a 0600 temporary file nobody holds the lock on belongs to a writer that died (see
// LeftoverTemporaryFiles). On every exit the name is removed before the descriptor (and so the
// lock) is let go.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  ~TemporaryFile() {
    // Once renamed() has cleared created_, only the descriptor is left to release.
    if (created_) ::unlink(path_.c_str());
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  const fs::path &path() const { return path_; }
  int descriptor() const { return descriptor_; }
  // Creates the file, locks it and makes it 0600; the failing step's errno text otherwise.
  std::optional<std::string> create() {
    // O_EXCL makes the open fail if anything, even a symbolic link, already has the name. Mode 0
    // does not hinder this writer: the descriptor from the creating open is writable whatever the
    // file's mode.
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    created_ = descriptor_ >= 0;
    if (!created_) return SecureFile::errorText(errno);
    // Without waiting: a lock held elsewhere becomes a write failure instead of a stall. Since
    // created_ is already set, the destructor still removes the file when this step or the next
    // fails.
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) return "flock: " + SecureFile::errorText(errno);
    if (::fchmod(descriptor_, SecureFile::fileMode) != 0) return SecureFile::errorText(errno);
    return std::nullopt;
  }
  void renamed() { created_ = false; }

 private:
  fs::path path_;
  int descriptor_ = -1;
  bool created_ = false;
};

}  // namespace

bool SecureFile::ensureDirectory(const fs::path &directory) {
  const std::string path = directory.string();
  try {
    struct stat status {};
    // stat follows links, so a symbolic link to a folder is accepted as that folder.
    if (::stat(directory.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) {
        throw SecureFileError::directoryUnavailable(path, "a file already exists at that path");
      }
      if ((status.st_mode & 0777) != directoryMode && ::chmod(directory.c_str(), directoryMode) != 0) {
        throw std::system_error(errno, std::generic_category());
      }
      return false;
    }
    // Only a missing path leads to creation; other failures, such as a parent that may not be
    // searched, are reported.
    if (errno != ENOENT) throw std::system_error(errno, std::generic_category());
    createDirectories(directory);
    return true;
  } catch (const SecureFileError &) {
    throw;
  } catch (const std::system_error &failure) {
    throw SecureFileError::directoryUnavailable(path, errorText(failure.code().value()));
  }
}

void SecureFile::writeAtomically(std::string_view data, const fs::path &target,
                                 const std::function<void()> &beforeRename) {
  writeAtomically(std::span(reinterpret_cast<const std::uint8_t *>(data.data()), data.size()), target, beforeRename);
}

void SecureFile::writeAtomically(std::span<const std::uint8_t> data, const fs::path &target,
                                 const std::function<void()> &beforeRename) {
  // A bare file name has no parent, so the current directory stands in for it and is also set to
  // 0700.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  ensureDirectory(folder);

  // QUuid writes lower-case hex; the upper-casing is what lets isTemporaryName recognise the file
  // later.
  const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  TemporaryFile temporary(folder / ("." + target.filename().string() + ".tmp-" + uuid));
  const std::string temporaryPath = temporary.path().string();
  if (const auto failure = temporary.create()) throw SecureFileError::writeFailed(temporaryPath, *failure);

  std::size_t written = 0;
  // write may take fewer bytes than offered: if 4096 of 10000 go out, the next call starts at
  // offset 4096 with 5904 left. Empty data skips the loop and yields an empty target.
  while (written < data.size()) {
    const ssize_t result = ::write(temporary.descriptor(), data.data() + written, data.size() - written);
    if (result < 0) {
      if (errno == EINTR) continue;
      throw SecureFileError::writeFailed(temporaryPath, errorText(errno));
    }
    written += static_cast<std::size_t>(result);
  }
  // Synced before the rename, so that a system crash cannot leave the target's name on contents
  // that never reached the disk.
  if (::fsync(temporary.descriptor()) != 0) {
    throw SecureFileError::writeFailed(temporaryPath, "fsync: " + errorText(errno));
  }
  if (beforeRename) beforeRename();
  // Both names are in one folder, which lets rename replace the target in a single step; a reader
  // opens either the old file or the new one.
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    throw SecureFileError::renameFailed(target.string(), errno);
  }
  // The temporary name is gone; the destructor now only closes the descriptor, which releases the
  // lock on what has become the target.
  temporary.renamed();
}

std::optional<SecureFile::Contents> SecureFile::read(const fs::path &file) {
  struct stat status {};
  // lstat sees a link itself, so a dangling link does not count as a missing file: it goes on to
  // tightenIfNeeded, whose stat fails with readFailed.
  if (::lstat(file.c_str(), &status) != 0 && errno == ENOENT) return std::nullopt;
  Contents contents;
  // Tightening comes before the open, so an owner's file with mode 0000 becomes readable in time.
  contents.note = tightenIfNeeded(file);
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw SecureFileError::readFailed(file.string(), errorText(errno));
  char buffer[16384];
  for (;;) {
    const ssize_t result = ::read(descriptor, buffer, sizeof buffer);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) {
      // Saved first, because close may overwrite errno.
      const int error = errno;
      ::close(descriptor);
      throw SecureFileError::readFailed(file.string(), errorText(error));
    }
    // Zero means end of file; a shorter read does not. A 40000-byte file may arrive as 16384,
    // 16384 and 7232 bytes, then 0.
    if (result == 0) break;
    contents.bytes.append(buffer, static_cast<std::size_t>(result));
  }
  ::close(descriptor);
  return contents;
}

bool SecureFile::remove(const fs::path &file) {
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  // A missing entry returns false whether it shows up as an error code or just as a not-found
  // status. A dangling link exists here and is removed.
  if (error || !fs::exists(status)) {
    if (!error || error == std::errc::no_such_file_or_directory) return false;
    throw SecureFileError::writeFailed(file.string(), errorText(error.value()));
  }
  // Deletes a folder with its contents too, but removes a link without touching what it points to.
  fs::remove_all(file, error);
  if (error) throw SecureFileError::writeFailed(file.string(), errorText(error.value()));
  return true;
}

std::optional<std::string> SecureFile::tightenIfNeeded(const fs::path &file) {
  const mode_t bits = permissionBits(file);
  if (bits == fileMode) return std::nullopt;
  if (::chmod(file.c_str(), fileMode) != 0) throw SecureFileError::writeFailed(file.string(), errorText(errno));
  char octal[8];
  // At most 0777 remains after the mask, so four digits and the terminator fit the buffer.
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(bits));
  return file.filename().string() + " had permissions " + octal +
         " (more permissive than 0600) and has been tightened to 0600.";
}
