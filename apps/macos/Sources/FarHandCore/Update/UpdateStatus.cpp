/*
 * Turns the current update state into the sentence shown to the user, filling in the version,
 * reason or staged update that the factory of that kind stored.
 */
#include "FarHandCore/Update/UpdateStatus.h"

namespace farhand {

std::optional<std::string> UpdateStatus::sentence() const {
  switch (kind_) {
    case Kind::downloading:
      return "Downloading Tamberlowen " + version_ + "\u2026";
    case Kind::ready:
      // Dereferencing is valid because ready() is the only way to get this kind and it always
      // stores a staged update.
      return "Tamberlowen " + staged_->version() + " is ready. Restart to update.";
    case Kind::disabledInDevelopment:
      return "Updates are disabled in development builds.";
    case Kind::idle:
      return std::nullopt;
    case Kind::checking:
      return "Checking for updates\u2026";
    case Kind::upToDate:
      return "Tamberlowen is up to date.";
    case Kind::unavailable:
      return "Could not check for updates. Tamberlowen will try again later.";
    case Kind::needsReinstall:
      return reinstallSentence();
    case Kind::refused:
      // The full stop is added here, so a reason should come without one.
      return "Tamberlowen " + version_ + " was not installed: " + reason_ + ".";
    case Kind::relaunchFailed:
      return "Tamberlowen " + version_ + " was installed but could not be started: " + reason_ +
             ". Quit Tamberlowen and open it again.";
  }
  // Reached only by a value outside the enumeration.
  return std::nullopt;
}

std::string UpdateStatus::reinstallSentence() {
  return std::string("Tamberlowen could not finish updating. Reinstall from ") + webDomain + ".";
}

}  // namespace farhand
