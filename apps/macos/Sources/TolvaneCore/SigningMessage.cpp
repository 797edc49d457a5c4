/*
 * Asks the core for the message to sign and decodes its Base64 reply into raw bytes; a core
 * refusal or undecodable text surfaces as an error, never as an empty message.
 */
#include "TolvaneCore/SigningMessage.h"

#include "TolvaneCore/Base64.h"
#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct Message {
  std::string message;
};
void from_json(const nlohmann::json &json, Message &record) { json.at("message").get_to(record.message); }

// These numbers are the core's codes, not the enum's positions: ApiChallenge is 3 although its
// enumerator value is 2, so a cast cannot replace the switch.
std::int32_t core_code(SigningPurpose purpose) {
  switch (purpose) {
    case SigningPurpose::Hello:
      return 0;
    case SigningPurpose::Register:
      return 1;
    case SigningPurpose::ApiChallenge:
      return 3;
  }
  return 0;
}

}  // namespace

SigningMessage SigningMessage::nonce(SigningPurpose purpose, std::span<const std::uint8_t> nonce) {
  const std::string encoded = CoreBoundary::withBytes({nonce}, [&](const std::vector<CoreBytes> &arguments) {
    return CoreBoundary::call<Message>(
               [&] { return tolvane_signing_message(core_code(purpose), arguments[0].bytes(), arguments[0].size()); })
        .message;
  });
  auto bytes = Base64::decode(encoded);
  if (!bytes) throw TolvaneCoreError("the shared core returned an undecodable signing message");
  return SigningMessage{std::move(*bytes)};
}

}  // namespace TolvaneCore
