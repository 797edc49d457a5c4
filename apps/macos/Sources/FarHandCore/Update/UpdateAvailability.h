// Whether self-update may run for this copy of the application, decided once at start.
//
// Trust is anchored in the running application's own signature: updates are enabled only for an
// installed application folder whose signature names a well-formed publisher team and satisfies
// the requirement built from it; that requirement text is then what every download must satisfy.
// Here the signature is ManifestCodeSignature: the team is that of the publisher key compiled into
// this build (none without configured keys: noTeamID), and the running folder ("….app", the one
// holding the executable) must validate against the requirement of that team. resolve() is the
// same decision with every input given.
// Plain value; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FarHandCore/Update/UpdateDisabledReason.h"
#include "Platform/ManifestCodeSignature.h"

namespace farhand {

class UpdateAvailability {
 public:
  static UpdateAvailability enabled(std::string requirement) { return UpdateAvailability(std::move(requirement)); }
  static UpdateAvailability disabledInDevelopment(UpdateDisabledReason reason) { return UpdateAvailability(reason); }

  // "Updates are disabled in development builds."
  static constexpr const char *disabledSentence = "Updates are disabled in development builds.";

  // The availability of the running application: its folder is the one holding the executable.
  static UpdateAvailability current();
  // The same for the application folder given, trusting the signature's keys (none: no team).
  static UpdateAvailability forFolder(const std::filesystem::path &folder,
                                      const std::optional<ManifestCodeSignature> &signature, bool hooksCompiledIn);

  // Test hooks compiled in: testHooksCompiledIn; not an application folder: notAnAppBundle; a team
  // identifier that yields no requirement: noTeamID; a requirement the running code does not
  // satisfy: requirementNotSatisfied; otherwise enabled with the requirement.
  static UpdateAvailability resolve(const std::optional<std::string> &teamID, bool isAppBundle, bool hooksCompiledIn,
                                    const std::function<bool(const std::string &)> &runningSatisfies);

  bool isEnabled() const { return requirement_.has_value(); }
  // The publisher requirement of enabled; none when disabled.
  const std::optional<std::string> &requirement() const { return requirement_; }
  // The reason of disabled; none when enabled.
  const std::optional<UpdateDisabledReason> &reason() const { return reason_; }

  friend bool operator==(const UpdateAvailability &, const UpdateAvailability &) = default;

 private:
  explicit UpdateAvailability(std::string requirement) : requirement_(std::move(requirement)) {}
  explicit UpdateAvailability(UpdateDisabledReason reason) : reason_(reason) {}

  std::optional<std::string> requirement_;
  std::optional<UpdateDisabledReason> reason_;
};

}  // namespace farhand
