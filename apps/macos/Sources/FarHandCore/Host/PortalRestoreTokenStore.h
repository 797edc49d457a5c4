// Where the desktop portal's screen-sharing restore token is kept between runs (the host's
// settings, ScreenShareRestoreToken.h). The portal desktop backend reads it before asking the
// system and hands it the new token the system returns; an empty store remembers nothing.
//
// Main thread. The type belongs to the core, which fills it from the settings; the portal session
// of the platform layer only uses it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace farhand::platform {

struct PortalRestoreTokenStore {
  std::function<std::optional<std::string>()> load;
  std::function<void(const std::string &token)> save;
};

}  // namespace farhand::platform
