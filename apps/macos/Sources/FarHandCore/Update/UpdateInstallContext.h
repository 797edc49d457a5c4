// The application's state as the update rules see it: the chosen role and, when a session
// coordinator exists, its session phase. Supplied by the application at every install decision.
// Plain value; any thread.
#pragma once

#include <optional>

#include "FarHandCore/Settings/AppRole.h"
#include "TolvaneCore/SessionPhase.h"

namespace farhand {

struct UpdateInstallContext {
  AppRole role = AppRole::host;
  std::optional<TolvaneCore::SessionPhase> phase;

  // No session under way: no phase, idle, or closed for any reason.
  bool sessionIsIdle() const;

  friend bool operator==(const UpdateInstallContext &, const UpdateInstallContext &) = default;
};

}  // namespace farhand
