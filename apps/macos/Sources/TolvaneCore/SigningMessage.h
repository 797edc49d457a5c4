// The exact bytes a device key signs: "tamberlowen/" + purpose + "/v1|" followed by the payload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "TolvaneCore/SigningPurpose.h"

namespace TolvaneCore {

struct SigningMessage {
  std::vector<std::uint8_t> bytes;

  // The message of the purpose over a 32-byte nonce, built by the core; raises TolvaneCoreError
  // with the core's refusal, or "the shared core returned an undecodable signing message".
  static SigningMessage nonce(SigningPurpose purpose, std::span<const std::uint8_t> nonce);

  bool operator==(const SigningMessage &) const = default;
};

}  // namespace TolvaneCore
