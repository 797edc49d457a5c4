/*
 * Builds the path from environment variables first and the user database last, without creating
 * the folder or checking that it exists.
 */
#include "FarHandCore/Config/ApplicationSupport.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::filesystem::path ApplicationSupport::directory() {
  if (const char *data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::filesystem::path(data);
  }
  std::filesystem::path home;
  if (const char *value = std::getenv("HOME"); value != nullptr && value[0] != '\0') {
    home = value;
  } else {
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  // With no home found, `home` is empty and the result is the relative path .local/share.
  return home / ".local" / "share";
}
