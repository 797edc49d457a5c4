#include "FarHandCore/Update/UpdateAvailability.h"

#include <QCoreApplication>

#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

UpdateAvailability UpdateAvailability::current() {
  // No code signature exists here, so there is no team identifier and nothing can satisfy a
  // publisher requirement.
  const std::optional<std::string> teamID;
  const std::filesystem::path folder = QCoreApplication::applicationDirPath().toStdString();
  return resolve(teamID, folder.extension() == ".app", DevelopmentHooks::areCompiledIn, [](const std::string &) { return false; });
}

UpdateAvailability UpdateAvailability::resolve(const std::optional<std::string> &teamID, bool isAppBundle,
                                               bool hooksCompiledIn,
                                               const std::function<bool(const std::string &)> &runningSatisfies) {
  if (hooksCompiledIn) return disabledInDevelopment(UpdateDisabledReason::testHooksCompiledIn);
  if (!isAppBundle) return disabledInDevelopment(UpdateDisabledReason::notAnAppBundle);
  std::string requirement;
  try {
    requirement = UpdateTrust::designatedRequirement(teamID);
  } catch (const UpdateRefusal &) {
    return disabledInDevelopment(UpdateDisabledReason::noTeamID);
  }
  if (!runningSatisfies(requirement)) return disabledInDevelopment(UpdateDisabledReason::requirementNotSatisfied);
  return enabled(std::move(requirement));
}

}  // namespace farhand
