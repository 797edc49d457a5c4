/*
 * Maps each reason to a fixed sentence through a switch without a default; only a value outside
 * the enumerators reaches the empty view at the end. The views refer to string literals, so they
 * stay valid indefinitely.
 */
#include "FarHandCore/Update/UpdateDisabledReason.h"

namespace farhand {

std::string_view sentence(UpdateDisabledReason reason) {
  switch (reason) {
    case UpdateDisabledReason::testHooksCompiledIn:
      return "This build has the test hooks compiled in.";
    case UpdateDisabledReason::notAnAppBundle:
      return "The running binary is not an app bundle.";
    case UpdateDisabledReason::noTeamID:
      return "The running app has no Developer ID Team ID.";
    case UpdateDisabledReason::requirementNotSatisfied:
      return "The running app does not satisfy its own designated requirement.";
    case UpdateDisabledReason::noBuildNumber:
      return "The running app has no build number.";
  }
  return {};
}

}  // namespace farhand
