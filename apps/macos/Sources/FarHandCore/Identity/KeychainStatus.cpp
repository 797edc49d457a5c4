/*
 * Puts keychain statuses into words for the user, as a cause and an advice. Causes are lower-case
 * fragments without a full stop because KeychainError sets them inside brackets; advices are whole
 * sentences that follow them. Both lookups accept numbers outside the enumeration and answer those
 * with general words.
 */
#include "FarHandCore/Identity/KeychainStatus.h"

std::optional<std::string> keychainStatusMessage(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::success:
      return "no error";
    case KeychainStatus::itemNotFound:
      return "the item could not be found in the keyring";
    case KeychainStatus::unreachable:
      return "no keyring service is running in this desktop session";
    case KeychainStatus::noDefaultKeyring:
      return "there is no default keyring, and creating one was declined or could not be asked for";
    case KeychainStatus::locked:
      return "the keyring is locked, and unlocking it was declined or failed";
    case KeychainStatus::unreadable:
      return "an item Tamberlowen keeps in the keyring cannot be read";
    case KeychainStatus::serviceFailure:
      return "the keyring service refused to store or remove an item";
  }
  // The switch has no default, so a number without a case, such as -1, falls through to here and
  // describeKeychainStatus() gives its general cause instead.
  return std::nullopt;
}

std::string describeKeychainStatus(KeychainStatus status) {
  if (auto text = keychainStatusMessage(status)) return *text;
  return "the keyring service gave an answer Tamberlowen does not understand";
}

std::string keychainStatusAdvice(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::unreachable:
      return "Sign in to a desktop session that starts a keyring service, or start your desktop's keyring service.";
    case KeychainStatus::noDefaultKeyring:
      return "Choose a password for the new keyring when you are asked, or create a default keyring with your "
             "desktop's password manager.";
    case KeychainStatus::locked:
      return "Enter the keyring's password when you are asked, or unlock the keyring with your desktop's password "
             "manager.";
    case KeychainStatus::unreadable:
      return "Unlock the keyring with your desktop's password manager and check that it opens.";
    // Covers itemNotFound, serviceFailure and success as well as unnamed numbers, so the advice is
    // never empty.
    default:
      return "Check that the keyring is unlocked with your desktop's password manager.";
  }
}
