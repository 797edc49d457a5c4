#include "FarHandCore/Identity/KeychainError.h"

#include "FarHandCore/Identity/KeychainStatus.h"

KeychainError::KeychainError(Kind kind, std::int32_t statusCode) : kind_(kind), statusCode_(statusCode) {
  switch (kind_) {
    case Kind::status:
      description_ = "The login keyring could not hold this computer's secrets (" + KeychainStatus::describe(statusCode_) +
                     "). " + KeychainStatus::advice(statusCode_) + " Quit Tamberlowen and open it again.";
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
