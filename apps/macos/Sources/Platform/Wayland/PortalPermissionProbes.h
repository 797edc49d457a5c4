// The permission checks on a Wayland session shared through the desktop portal: there is nothing
// to grant ahead of time, since the system asks for the screen and for control when a session
// starts (the host's screen-sharing card says how it answered), so both checks pass. Any thread.
#pragma once

#include "FarHandCore/Permissions/PermissionProbes.h"

namespace farhand::platform {

class PortalPermissionProbes final : public PermissionProbes {
 public:
  bool screenRecording() override { return true; }
  bool accessibility() override { return true; }
};

}  // namespace farhand::platform
