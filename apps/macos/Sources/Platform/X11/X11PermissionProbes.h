// The permission checks on the shared X connection: Screen Recording = the display opens and its
// root window reads through MIT-SHM; Accessibility = XTest is present. Main thread.
#pragma once

#include "FarHandCore/Permissions/PermissionProbes.h"

namespace farhand::platform {

class X11PermissionProbes final : public PermissionProbes {
 public:
  bool screenRecording() override;
  bool accessibility() override;
};

}  // namespace farhand::platform
