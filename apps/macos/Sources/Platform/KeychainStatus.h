// Status numbers of the keychain layer and their sentences.
//
// The numbers follow the classic keychain statuses so that they read the same in every log and
// message; the Secret Service layer maps its failures onto them.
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
  // The item or its collection is locked and was not unlocked (the unlock prompt was dismissed,
  // failed or already used this launch).
  static constexpr std::int32_t locked = -25308;
  // The Secret Service answered with an error of its own (a removal or write that did not happen).
  static constexpr std::int32_t serviceFailure = -26276;

  // The sentence for a status, or none when this table has no sentence for it.
  static std::optional<std::string> message(std::int32_t status);
  // The sentence, or "OSStatus " and the status in decimal.
  static std::string describe(std::int32_t status);
};
