/*
 * Decodes the service's record of this machine, filling in defaults for what may be left out.
 */
#include "FarHandCore/Account/DeviceRecord.h"

#include "FarHandCore/Account/AnswerMembers.h"

namespace farhand {

std::optional<DeviceRecord> DeviceRecord::fromJSON(const nlohmann::json &value) {
  AnswerMembers members(value);
  DeviceRecord record;
  record.deviceId = members.requiredText("deviceId");
  // A label of the wrong type also becomes "" here; only the ok() test at the end tells it from a
  // missing one.
  record.label = members.optionalText("label").value_or("");
  record.platform = members.optionalText("platform").value_or("");
  record.pubkey = members.optionalText("pubkey").value_or("");
  record.createdAt = members.optionalInteger("createdAt").value_or(0);
  record.linkedAt = members.optionalInteger("linkedAt").value_or(0);
  record.lastSeen = members.optionalInteger("lastSeen").value_or(0);
  if (!members.ok()) return std::nullopt;
  return record;
}

}  // namespace farhand
