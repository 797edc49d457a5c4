// Whether self-update may run for this copy of the application, decided once at start.
//
// Trust is anchored in the running application's own signature: updates are enabled only for an
// installed application folder whose signature names a well-formed publisher team and satisfies
// the requirement built from it; that requirement text is then what every download must satisfy.
// Here the signature is ManifestCodeSignature: the team is that of the publisher key compiled into
// this build (none without configured keys: noTeamID), and the running folder ("….app", the one
// holding the executable) must validate against the requirement of that team. resolve() is the
// same decision with every input given.
//
// The development application (tamberlowen-dev) has its test hooks compiled in and never updates,
// unless its TOLVANE_DEV_UPDATE_KEYS switch names throwaway publisher and notary keys: then those
// keys replace the compiled-in ones and the running folder is judged by them like a released copy.
// This is how the end-to-end test updates an installed development build (it needs the widget-tree
// dump). The released application has no switches: it trusts only the compiled-in keys.
// Plain value; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "FarHandCore/Update/ManifestCodeSignature.h"
#include "FarHandCore/Update/UpdateDisabledReason.h"

namespace farhand {

class UpdateAvailability {
 public:
  static UpdateAvailability enabled(std::string requirement) { return UpdateAvailability(std::move(requirement)); }
  static UpdateAvailability disabledInDevelopment(UpdateDisabledReason reason) { return UpdateAvailability(reason); }

  // "Updates are disabled in development builds."
  static constexpr const char *disabledSentence = "Updates are disabled in development builds.";

  // The availability of the running application: its folder is the one holding the executable.
  static UpdateAvailability current();
  // The keys self-update trusts in this program: the development switch's keys when this program
  // reads switches and the switch holds two well-formed keys, otherwise the compiled-in keys (none
  // when the build was configured without them).
  static std::optional<ManifestCodeSignature> trustedSignature();
  // The keys of a TOLVANE_DEV_UPDATE_KEYS value, "PUBLISHER:NOTARY" (64 hexadecimal digits each);
  // none for any other text.
  static std::optional<ManifestCodeSignature> developmentKeys(std::string_view value);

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
