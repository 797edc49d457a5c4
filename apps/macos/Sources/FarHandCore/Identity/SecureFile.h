// Owner-only files and folders, and atomic replacement of a file.
//
// Files that hold identity or secrets are 0600 and their folders 0700. writeAtomically never leaves
// a half-written file under the target's name: it writes a temporary file beside the target
// (created exclusively, "." + name + ".tmp-" + an upper-case UUID), syncs it and renames it over
// the target; on every exit the temporary file is gone. While it exists the writer holds an
// exclusive flock on it, taken before the file becomes 0600 (it is created with no permissions):
// the lock dies with a killed writer, so a 0600 temporary file that nobody holds locked is known to
// be a leftover at once. Stateless; any thread. Failures are thrown
// as SecureFileError carrying the path they concern; nothing is logged or retried here except an
// interrupted write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class SecureFileError : public std::exception {
 public:
  enum class Kind { directoryUnavailable, writeFailed, renameFailed, readFailed };

  static SecureFileError directoryUnavailable(std::string path, std::string underlying);
  static SecureFileError writeFailed(std::string path, std::string underlying);
  static SecureFileError renameFailed(std::string path, int errorNumber);
  static SecureFileError readFailed(std::string path, std::string underlying);

  Kind kind() const { return kind_; }
  const std::string &path() const { return path_; }
  // The system's text for the failing call (empty for renameFailed).
  const std::string &underlying() const { return underlying_; }
  // The errno of a failed rename (0 otherwise).
  int errorNumber() const { return errorNumber_; }
  // The user-facing sentence, e.g. "Could not write /path: No space left on device".
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const SecureFileError &a, const SecureFileError &b) {
    return a.kind_ == b.kind_ && a.path_ == b.path_ && a.underlying_ == b.underlying_ &&
           a.errorNumber_ == b.errorNumber_;
  }

 private:
  SecureFileError(Kind kind, std::string path, std::string underlying, int errorNumber);

  Kind kind_;
  std::string path_;
  std::string underlying_;
  int errorNumber_;
  std::string description_;
};

class SecureFile {
 public:
  static constexpr mode_t fileMode = 0600;
  static constexpr mode_t directoryMode = 0700;

  // Makes the folder exist with permissions 0700 (creating missing parents with 0700, setting an
  // existing folder's other permissions to 0700). Returns true when it created the folder.
  // Throws directoryUnavailable (also when a non-folder stands at the path).
  static bool ensureDirectory(const std::filesystem::path &directory);

  // Replaces the target with the bytes in one step, leaving it 0600 in a 0700 folder.
  // beforeRename runs after the temporary file is complete and before the rename; whatever it
  // throws passes through unchanged and leaves the old target as it was. Throws SecureFileError.
  static void writeAtomically(std::span<const std::uint8_t> data, const std::filesystem::path &target,
                              const std::function<void()> &beforeRename = {});
  static void writeAtomically(std::string_view data, const std::filesystem::path &target,
                              const std::function<void()> &beforeRename = {});

  struct Contents {
    std::string bytes;
    // The tightening notice, when the permissions had to be changed.
    std::optional<std::string> note;
  };
  // The file's bytes after tightenIfNeeded, or none when no file exists there.
  static std::optional<Contents> read(const std::filesystem::path &file);

  // Removes the file; true when something was there. Throws writeFailed.
  static bool remove(const std::filesystem::path &file);

  // Sets an existing file's permissions to 0600 when they are anything else (stricter ones
  // included) and returns the notice for the user, e.g. "identity.json had permissions 0644 (more
  // permissive than 0600) and has been tightened to 0600."; none when they were already 0600.
  // Throws readFailed when the permissions cannot be read, writeFailed when they cannot be set.
  static std::optional<std::string> tightenIfNeeded(const std::filesystem::path &file);

  // True when `name` is the name writeAtomically gives its temporary file for a target named
  // `targetName`: "." + targetName + ".tmp-" + an upper-case UUID (8-4-4-4-12 hex digits). A crash
  // during a write leaves such a file behind; a folder check may recognise and sweep it.
  static bool isTemporaryName(std::string_view name, std::string_view targetName);

  // The system's text for an errno value.
  static std::string errorText(int errorNumber);
};
