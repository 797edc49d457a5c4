#include "FarHandCore/Update/UpdateAvailability.h"

#include <QCoreApplication>

#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Update/ManifestCodeSignature.h"
#include "FarHandCore/Update/UpdateRefusal.h"
#include "FarHandCore/Update/UpdateTrust.h"

namespace farhand {

namespace {

// The development switch's keys; none in the released application (it reads no switch).
std::optional<ManifestCodeSignature> switchKeys() {
  if (!DevelopmentHooks::areCompiledIn) return std::nullopt;
  const auto value = DevelopmentHooks::value(DevelopmentHook::updateKeys);
  if (!value) return std::nullopt;
  auto keys = UpdateAvailability::developmentKeys(*value);
  if (!keys) FHLog::error([] { return "update: TOLVANE_DEV_UPDATE_KEYS is not two keys of 64 hexadecimal digits"; });
  return keys;
}

}  // namespace

UpdateAvailability UpdateAvailability::current() {
  // Test hooks keep updates off, except when a test handed the development program its own keys.
  const auto keys = switchKeys();
  return forFolder(QCoreApplication::applicationDirPath().toStdString(),
                   keys ? keys : ManifestCodeSignature::compiledIn(), DevelopmentHooks::areCompiledIn && !keys);
}

std::optional<ManifestCodeSignature> UpdateAvailability::trustedSignature() {
  if (auto keys = switchKeys()) return keys;
  return ManifestCodeSignature::compiledIn();
}

std::optional<ManifestCodeSignature> UpdateAvailability::developmentKeys(std::string_view value) {
  const auto colon = value.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto publisher = ManifestCodeSignature::keyFromHex(value.substr(0, colon));
  const auto notary = ManifestCodeSignature::keyFromHex(value.substr(colon + 1));
  if (!publisher || !notary) return std::nullopt;
  return ManifestCodeSignature(*publisher, *notary);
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
