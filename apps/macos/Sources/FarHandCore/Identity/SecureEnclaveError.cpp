/*
 * Builds the user-facing sentence once, in the constructor, so that description() and what() only
 * hand out a stored string. Three kinds put the caller's detail in parentheses; notAvailable has a
 * fixed sentence and ignores it.
 */
#include "FarHandCore/Identity/SecureEnclaveError.h"

SecureEnclaveError::SecureEnclaveError(Kind kind, std::string detail) : kind_(kind) {
  switch (kind_) {
    case Kind::accessControl:
      description_ = "The Secure Enclave access policy could not be created (" + detail + ").";
      break;
    case Kind::creationFailed:
      description_ = "A Secure Enclave key could not be created (" + detail + ").";
      break;
    case Kind::restoreFailed:
      description_ = "The stored Secure Enclave key could not be reopened (" + detail + ").";
      break;
    case Kind::notAvailable:
      description_ = "This computer has no Secure Enclave.";
      break;
  }
}
