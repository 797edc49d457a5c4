#include "FarHandCore/Identity/KeychainError.h"

#include "Platform/KeychainStatus.h"

KeychainError::KeychainError(Kind kind, std::int32_t statusCode) : kind_(kind), statusCode_(statusCode) {
  switch (kind_) {
    case Kind::status:
      description_ = "The Keychain could not hold this Mac's secrets (" + KeychainStatus::describe(statusCode_) + ").";
      break;
    case Kind::unsignedBuild:
      description_ = "This build cannot reach the data-protection Keychain and has no access group.";
      break;
    case Kind::downgradeRefused:
      description_ =
          "Tamberlowen could not reach the Keychain it keeps this Mac's secrets in, and will not put them anywhere "
          "weaker. Quit Tamberlowen and open it again.";
      break;
    case Kind::readBackMismatch:
      description_ = "The Keychain did not return what was just stored.";
      break;
  }
}
