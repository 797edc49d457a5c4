/*
 * Composes the user-facing sentence once, at construction, so what() can later hand out a pointer
 * into the stored string without building anything.
 */
#include "FarHandCore/Identity/KeychainError.h"

KeychainError::KeychainError(Kind kind, KeychainStatus status) : kind_(kind), status_(status) {
  switch (kind_) {
    case Kind::status:
      // Only this kind puts the status into words, cause in brackets and then advice; the other
      // factories pass success as a filler.
      description_ = "The login keyring could not hold this computer's secrets (" + describeKeychainStatus(status_) +
                     "). " + keychainStatusAdvice(status_) + " Quit Tamberlowen and open it again.";
      break;
    case Kind::unsignedBuild:
      description_ = "This build cannot reach the protected keyring and has no access group.";
      break;
    case Kind::downgradeRefused:
      description_ =
          "Tamberlowen could not reach the login keyring it keeps this computer's secrets in, and will not put them anywhere "
          "weaker. Quit Tamberlowen and open it again.";
      break;
    case Kind::readBackMismatch:
      description_ = "The login keyring did not return what was just stored.";
      break;
  }
}
