#include "FarHandCore/Identity/KeychainStatus.h"

std::optional<std::string> KeychainStatus::message(std::int32_t status) {
  switch (status) {
    case success:
      return "no error";
    case itemNotFound:
      return "the item could not be found in the keyring";
    case unreachable:
      return "no keyring service is running in this desktop session";
    case noDefaultKeyring:
      return "there is no default keyring, and creating one was declined or could not be asked for";
    case locked:
      return "the keyring is locked, and unlocking it was declined or failed";
    case unreadable:
      return "an item Tamberlowen keeps in the keyring cannot be read";
    case serviceFailure:
      return "the keyring service refused to store or remove an item";
    default:
      return std::nullopt;
  }
}

std::string KeychainStatus::describe(std::int32_t status) {
  if (auto text = message(status)) return *text;
  return "the keyring service gave an answer Tamberlowen does not understand";
}

std::string KeychainStatus::advice(std::int32_t status) {
  switch (status) {
    case unreachable:
      return "Sign in to a desktop session that starts a keyring service, or start your desktop's keyring service.";
    case noDefaultKeyring:
      return "Choose a password for the new keyring when you are asked, or create a default keyring with your "
             "desktop's password manager.";
    case locked:
      return "Enter the keyring's password when you are asked, or unlock the keyring with your desktop's password "
             "manager.";
    case unreadable:
      return "Unlock the keyring with your desktop's password manager and check that it opens.";
    default:
      return "Check that the keyring is unlocked with your desktop's password manager.";
  }
}
