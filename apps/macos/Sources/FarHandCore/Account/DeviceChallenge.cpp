/*
 * Decodes a challenge answer and checks only that the nonce is text. Its base64 is decoded on
 * request, so a malformed nonce passes fromJSON and shows up as none from nonceBytes.
 */
#include "FarHandCore/Account/DeviceChallenge.h"

#include "FarHandCore/Account/AnswerMembers.h"
#include "TolvaneCore/Base64.h"

namespace farhand {

std::optional<DeviceChallenge> DeviceChallenge::fromJSON(const nlohmann::json &value) {
  AnswerMembers members(value);
  DeviceChallenge challenge;
  challenge.nonce = members.requiredText("nonce");
  challenge.serverTime = members.optionalInteger("serverTime");
  challenge.expiresAt = members.optionalInteger("expiresAt");
  if (!members.ok()) return std::nullopt;
  return challenge;
}

std::optional<std::vector<std::uint8_t>> DeviceChallenge::nonceBytes() const {
  return TolvaneCore::Base64::decode(nonce);
}

}  // namespace farhand
