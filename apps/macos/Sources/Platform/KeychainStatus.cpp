/*
 * Maps status numbers to sentences, with describe() falling back on the number where message() has
 * none.
 */
#include "Platform/KeychainStatus.h"

std::optional<std::string> KeychainStatus::message(std::int32_t status) {
  switch (status) {
    case success:
      return "no error";
    case itemNotFound:
      return "the item could not be found in the keyring";
    case unreachable:
      return "the Secret Service could not be reached";
    case locked:
      return "the keyring is locked and was not unlocked";
    // Also takes serviceFailure, so describe() gives "OSStatus -26276" for it.
    default:
      return std::nullopt;
  }
}

std::string KeychainStatus::describe(std::int32_t status) {
  if (auto text = message(status)) return *text;
  return "OSStatus " + std::to_string(status);
}
