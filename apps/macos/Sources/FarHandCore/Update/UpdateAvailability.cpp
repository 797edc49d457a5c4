#include "FarHandCore/Update/UpdateAvailability.h"

#include <QCoreApplication>

#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"
#include "Platform/ManifestCodeSignature.h"

namespace farhand {

UpdateAvailability UpdateAvailability::current() {
  return forFolder(QCoreApplication::applicationDirPath().toStdString(), ManifestCodeSignature::compiledIn(),
                   DevelopmentHooks::areCompiledIn);
}

UpdateAvailability UpdateAvailability::forFolder(const std::filesystem::path &folder,
                                                 const std::optional<ManifestCodeSignature> &signature,
                                                 bool hooksCompiledIn) {
  // The team is the one of the publisher key this build trusts; the running folder must carry a
  // valid signature by that key (a build configured without keys has no team).
  std::optional<std::string> teamID;
  if (signature) teamID = signature->teamIdentifier();
  return resolve(teamID, folder.extension() == ".app", hooksCompiledIn, [&](const std::string &requirement) {
    return signature && signature->validate(folder, requirement) == 0;
  });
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
