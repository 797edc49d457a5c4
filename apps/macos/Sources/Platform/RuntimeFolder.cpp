#include "Platform/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace farhand::platform {

RuntimeFolder::Result RuntimeFolder::locate() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  const char *temporary = std::getenv("TMPDIR");
  const std::filesystem::path temporaryFolder =
      temporary != nullptr && temporary[0] == '/' ? std::filesystem::path(temporary) : std::filesystem::path("/tmp");
  return locate(runtime != nullptr ? runtime : "", temporaryFolder, ::getuid());
}

RuntimeFolder::Result RuntimeFolder::locate(const std::string &runtimeVariable,
                                            const std::filesystem::path &temporaryFolder, uid_t uid) {
  if (!runtimeVariable.empty() && runtimeVariable.front() == '/') return check(runtimeVariable, uid);
  const auto folder = temporaryFolder / ("tamberlowen-runtime-" + std::to_string(uid));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Refusal{"cannot make " + folder.string() + ": " + std::strerror(errno)};
  return check(folder, uid);
}

RuntimeFolder::Result RuntimeFolder::check(const std::filesystem::path &folder, uid_t uid) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return Refusal{folder.string() + ": " + std::strerror(errno)};
  if (!S_ISDIR(status.st_mode)) return Refusal{folder.string() + " is not a directory"};
  if (status.st_uid != uid) return Refusal{folder.string() + " belongs to another user"};
  if ((status.st_mode & 07777) != 0700) return Refusal{folder.string() + " is not owner-only (mode 0700)"};
  return folder;
}

}  // namespace farhand::platform
