/*
 * Decodes a token grant, rejecting the whole answer if one member is unfit.
 */
#include "FarHandCore/Account/DeviceTokenGrant.h"

#include "FarHandCore/Account/AnswerMembers.h"

namespace farhand {

std::optional<DeviceTokenGrant> DeviceTokenGrant::fromJSON(const nlohmann::json &value) {
  AnswerMembers members(value);
  DeviceTokenGrant grant;
  grant.deviceToken = members.requiredText("deviceToken");
  // Required because DeviceToken computes its refresh from it: a default of 0 would read as 1970,
  // long expired.
  grant.expiresAt = members.requiredInteger("expiresAt");
  grant.ttlSec = members.optionalInteger("ttlSec");
  grant.deviceId = members.requiredText("deviceId");
  grant.accountId = members.requiredText("accountId");
  grant.accountEmail = members.optionalText("accountEmail");
  if (!members.ok()) return std::nullopt;
  return grant;
}

}  // namespace farhand
