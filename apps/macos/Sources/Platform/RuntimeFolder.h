// The user's runtime folder, where the single-instance socket and its lock file live.
//
// $XDG_RUNTIME_DIR when it is set to an absolute path and passes the check below; otherwise (unset,
// relative, or refused) "tamberlowen" in the user's own cache folder ($XDG_CACHE_HOME when
// absolute, else $HOME/.cache), made owner-only when missing (with any missing parents, also
// owner-only). No other user can make a folder there first, unlike a name in the shared temporary
// folder, and every launch with the same environment finds the same one. A folder is used only
// when it is a real directory (not a link) owned by this user with mode 0700; anything else is
// refused, never repaired, since another user could otherwise plant or read our socket. A folder is
// refused too when the path of the socket it must hold (the folder, a slash and the socket's name)
// would be longer than a local socket's path may be (socketPathLimit): the socket could not be made
// there. A refusal is the answer only when neither folder can be used; its reason names both. Any
// thread.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace farhand::platform {

class RuntimeFolder {
 public:
  struct Refusal {
    std::string reason;
  };
  using Result = std::variant<std::filesystem::path, Refusal>;
  // The sentence a launch without a folder ends with (exit status 1), before the reason.
  static constexpr const char *refusalSentence =
      "Tamberlowen cannot start: it found no private folder for the lock that keeps it running only once.";

  // The longest path our local sockets may have: the longest QLocalServer::listen and
  // QLocalSocket::connectToServer take on Linux, sun_path less two bytes (one less than the kernel
  // alone takes). With a longer one both fail, in words of their own ("Name error", "Invalid name").
  static constexpr std::size_t socketPathLimit = sizeof(sockaddr_un::sun_path) - 2;

  // The folder for this process's environment, for a socket named `socketName`.
  static Result locate(const std::string &socketName);
  // The same rule for given values: `runtimeVariable` as XDG_RUNTIME_DIR (empty = unset),
  // `cacheFolder` as the user's cache folder for the fallback, `uid` as the owner to expect and
  // `socketName` as the socket the folder must hold (empty: no length rule).
  static Result locate(const std::string &runtimeVariable, const std::filesystem::path &cacheFolder, uid_t uid,
                       const std::string &socketName = {});
  // The user's cache folder: $XDG_CACHE_HOME when absolute, else $HOME/.cache; empty when neither
  // is known.
  static std::filesystem::path userCacheFolder();
  // Refuses a folder that is not a directory owned by `uid` with mode 0700.
  static Result check(const std::filesystem::path &folder, uid_t uid);
  // Refuses a folder in which a socket named `socketName` would pass socketPathLimit.
  static std::optional<Refusal> checkSocketPath(const std::filesystem::path &folder, const std::string &socketName);
};

}  // namespace farhand::platform
