/*
 * Chooses the folder for the instance socket, trying the runtime directory first and the cache
 * folder second. The one-argument locate only gathers the environment and the user id; the other
 * one holds the whole rule. Either candidate must pass both the ownership check and the length
 * check, and the first refusal is carried along as a prefix to the second.
 */
#include "Platform/RuntimeFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace farhand::platform {

namespace {

// Makes the folder and its missing parents, each owner-only; an existing one is left as it is.
bool makeFolders(const std::filesystem::path &folder) {
  // Climbs to the parent only on ENOENT. With .cache missing under the home folder, the first
  // mkdir fails, the recursion makes .cache and the second mkdir makes the leaf. EEXIST also
  // covers another process getting there first.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT || folder.parent_path() == folder || !makeFolders(folder.parent_path())) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::filesystem::path RuntimeFolder::userCacheFolder() {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return cache;
  const char *home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    // Without an absolute HOME, the password database supplies the home directory.
    const passwd *entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return {};
  return std::filesystem::path(home) / ".cache";
}

RuntimeFolder::Result RuntimeFolder::locate(const std::string &socketName) {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  return locate(runtime != nullptr ? runtime : "", userCacheFolder(), ::getuid(), socketName);
}

RuntimeFolder::Result RuntimeFolder::locate(const std::string &runtimeVariable, const std::filesystem::path &cacheFolder,
                                            uid_t uid, const std::string &socketName) {
  std::string runtimeRefusal;
  if (!runtimeVariable.empty() && runtimeVariable.front() == '/') {
    auto runtime = check(runtimeVariable, uid);
    if (std::holds_alternative<std::filesystem::path>(runtime)) {
      const auto tooLong = checkSocketPath(runtimeVariable, socketName);
      if (!tooLong) return runtime;
      // Replaces the accepted folder with a refusal, so that std::get<Refusal> below holds on both
      // ways there.
      runtime = *tooLong;
    }
    runtimeRefusal = "XDG_RUNTIME_DIR refused: " + std::get<Refusal>(runtime).reason + "; ";
  }
  if (cacheFolder.empty() || !cacheFolder.is_absolute())
    return Refusal{runtimeRefusal + "no cache folder is known"};
  const auto folder = cacheFolder / "tamberlowen";
  // A folder too long for the socket is not made.
  if (const auto tooLong = checkSocketPath(folder, socketName)) return Refusal{runtimeRefusal + tooLong->reason};
  if (!makeFolders(folder)) return Refusal{runtimeRefusal + "cannot make " + folder.string() + ": " + std::strerror(errno)};
  // makeFolders accepts an existing entry of any kind, owner or mode, so the result is still
  // checked.
  auto cache = check(folder, uid);
  if (auto *refusal = std::get_if<Refusal>(&cache)) refusal->reason = runtimeRefusal + refusal->reason;
  return cache;
}

RuntimeFolder::Result RuntimeFolder::check(const std::filesystem::path &folder, uid_t uid) {
  struct stat status {};
  // lstat does not follow a link, so a link to a good directory still fails the directory test.
  if (::lstat(folder.c_str(), &status) != 0) return Refusal{folder.string() + ": " + std::strerror(errno)};
  if (!S_ISDIR(status.st_mode)) return Refusal{folder.string() + " is not a directory"};
  if (status.st_uid != uid) return Refusal{folder.string() + " belongs to another user"};
  // The mask includes the setuid, setgid and sticky bits: 02700 is refused just as 0750 is.
  if ((status.st_mode & 07777) != 0700) return Refusal{folder.string() + " is not owner-only (mode 0700)"};
  return folder;
}

std::optional<RuntimeFolder::Refusal> RuntimeFolder::checkSocketPath(const std::filesystem::path &folder,
                                                                    const std::string &socketName) {
  if (socketName.empty()) return std::nullopt;
  // Counts bytes. With Linux's 108-byte sun_path the limit is 106: a 95-byte folder, the slash and
  // a 10-byte name just fit, and a 96-byte folder is refused.
  const std::size_t length = (folder / socketName).string().size();
  if (length <= socketPathLimit) return std::nullopt;
  return Refusal{folder.string() + " is too long for the instance socket in it (" + std::to_string(length) +
                 " characters with the socket's name, at most " + std::to_string(socketPathLimit) + ")"};
}

}  // namespace farhand::platform
