/*
 * Both overloads end in the subclass's sign(): the purpose form builds the message, and the
 * message form encodes the signature.
 */
#include "TolvaneCore/DeviceMessageSigner.h"

#include "TolvaneCore/Base64.h"

namespace TolvaneCore {

std::string DeviceMessageSigner::signatureBase64(const SigningMessage &message) {
  return Base64::encode(sign(message.bytes));
}

std::string DeviceMessageSigner::signatureBase64(SigningPurpose purpose, std::span<const std::uint8_t> nonce) {
  return signatureBase64(SigningMessage::nonce(purpose, nonce));
}

}  // namespace TolvaneCore
