// Status numbers of the keychain layer and their plain-word causes.
//
// The numbers follow the classic keychain statuses so that they read the same in every log; the
// Secret Service layer maps its failures onto them. The words shown to a user never carry the
// number: each failure status has a cause (what went wrong, in plain words) and an advice (what
// the user can do about it), and a status this table does not know gets a general pair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class KeychainStatus {
 public:
  static constexpr std::int32_t success = 0;
  // No item matches the query.
  static constexpr std::int32_t itemNotFound = -25300;
  // No keychain is available: the Secret Service (or its session bus) cannot be reached.
  static constexpr std::int32_t unreachable = -25291;
  // The Secret Service has no default collection, and making one was refused or could not be
  // asked (the prompt for the new keyring's password was dismissed or had no display).
  static constexpr std::int32_t noDefaultKeyring = -25307;
  // The item or its collection is locked and was not unlocked (the unlock prompt was dismissed,
  // failed or already used this launch).
  static constexpr std::int32_t locked = -25308;
  // An item exists but its value cannot be read.
  static constexpr std::int32_t unreadable = -26275;
  // The Secret Service answered with an error of its own (a removal or write that did not happen).
  static constexpr std::int32_t serviceFailure = -26276;

  // The plain-word cause of a status, or none when this table has no words for it.
  static std::optional<std::string> message(std::int32_t status);
  // The cause: the table's words, or a general cause that names no number.
  static std::string describe(std::int32_t status);
  // What the user can do about a failure status, one or two sentences without the final
  // "Quit ... and open it again."
  static std::string advice(std::int32_t status);
};
