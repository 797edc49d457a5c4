// Statuses of the keychain layer and their plain-word causes.
//
// The numbers follow the classic keychain statuses so that they read the same in every log (and
// KeychainError::statusCode() gives the number); the Secret Service layer maps its failures onto
// them. A status this table does not name can still be carried (the enumeration holds any number)
// and gets a general cause. The words shown to a user never carry the number: each failure status
// has a cause (what went wrong, in plain words) and an advice (what the user can do about it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// [[nodiscard]]: a caller handles a status or says why it drops it (the keychain backend's calls
// answer one, and an attribute on a virtual function is not enforced by every compiler).
enum class [[nodiscard]] KeychainStatus : std::int32_t {
  success = 0,
  // No item matches the query.
  itemNotFound = -25300,
  // No keychain is available: the Secret Service (or its session bus) cannot be reached.
  unreachable = -25291,
  // The Secret Service has no default collection, and making one was refused or could not be
  // asked (the prompt for the new keyring's password was dismissed or had no display).
  noDefaultKeyring = -25307,
  // The item or its collection is locked and was not unlocked (the unlock prompt was dismissed,
  // failed or already used this launch).
  locked = -25308,
  // An item exists but its value cannot be read.
  unreadable = -26275,
  // The Secret Service answered with an error of its own (a removal or write that did not happen).
  serviceFailure = -26276,
};

// The plain-word cause of a status, or none when this table has no words for it.
std::optional<std::string> keychainStatusMessage(KeychainStatus status);
// The cause: the table's words, or a general cause that names no number.
std::string describeKeychainStatus(KeychainStatus status);
// What the user can do about a failure status, one or two sentences without the final
// "Quit ... and open it again."
std::string keychainStatusAdvice(KeychainStatus status);
