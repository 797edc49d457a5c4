// Why self-update is off for this copy of the application, with the sentence the update views and
// the log show after "Updates are disabled in development builds.".
#pragma once

#include <string_view>

namespace farhand {

enum class UpdateDisabledReason {
  testHooksCompiledIn,
  notAnAppBundle,
  noTeamID,
  requirementNotSatisfied,
  noBuildNumber
};

// "This build has the test hooks compiled in.", "The running binary is not an app bundle.",
// "The running app has no Developer ID Team ID.",
// "The running app does not satisfy its own designated requirement.",
// "The running app has no build number."
std::string_view sentence(UpdateDisabledReason reason);

}  // namespace farhand
