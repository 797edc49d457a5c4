// Whatever holds this device's signing key (the identity store). sign() makes the DER ECDSA P-256
// SHA-256 signature of exactly the given bytes; its errors are the signer's own. The provided
// operations build the message and carry the signature as standard base64.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "TolvaneCore/SigningMessage.h"
#include "TolvaneCore/SigningPurpose.h"

namespace TolvaneCore {

class DeviceMessageSigner {
 public:
  virtual ~DeviceMessageSigner() = default;

  virtual std::vector<std::uint8_t> sign(std::span<const std::uint8_t> bytes) = 0;

  // sign(message.bytes) as standard base64 with padding.
  std::string signatureBase64(const SigningMessage &message);
  // The message of the purpose over the nonce (as SigningMessage::nonce), then signatureBase64.
  // What the signalling and account clients call.
  std::string signatureBase64(SigningPurpose purpose, std::span<const std::uint8_t> nonce);
};

}  // namespace TolvaneCore
