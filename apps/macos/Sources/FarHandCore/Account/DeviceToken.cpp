/*
 * Builds the stored token from a grant, converts it to and from JSON, and judges when it is due
 * for refresh. toJSON and fromJSON must agree on member names, or a saved token no longer reads
 * back.
 */
#include "FarHandCore/Account/DeviceToken.h"

#include "FarHandCore/Account/AnswerMembers.h"

namespace farhand {

DeviceToken DeviceToken::fromGrant(const DeviceTokenGrant &grant) {
  // Values are matched by field order, and swapped strings would still compile.
  return DeviceToken{grant.deviceToken, grant.deviceId, grant.accountId, grant.accountEmail, grant.expiresAt};
}

DeviceToken::Clock::time_point DeviceToken::expiry() const {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(expiresAt)));
}

// Six days left is 518,400 s, below 604,800, so true; exactly seven days gives false.
bool DeviceToken::needsRefresh(Clock::time_point now) const { return expiry() - now < refreshMargin; }

nlohmann::json DeviceToken::toJSON() const {
  nlohmann::json value = {{"token", token}, {"deviceId", deviceId}, {"accountId", accountId}, {"expiresAt", expiresAt}};
  if (accountEmail) value["accountEmail"] = *accountEmail;
  return value;
}

std::optional<DeviceToken> DeviceToken::fromJSON(const nlohmann::json &value) {
  AnswerMembers members(value);
  DeviceToken stored;
  stored.token = members.requiredText("token");
  stored.deviceId = members.requiredText("deviceId");
  stored.accountId = members.requiredText("accountId");
  stored.accountEmail = members.optionalText("accountEmail");
  stored.expiresAt = members.requiredInteger("expiresAt");
  if (!members.ok()) return std::nullopt;
  return stored;
}

}  // namespace farhand
