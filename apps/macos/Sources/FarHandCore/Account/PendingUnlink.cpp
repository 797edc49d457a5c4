/*
 * Rebuilds a stored sign-out from JSON; both members are read first and a single ok() check then
 * rejects an incomplete record.
 */
#include "FarHandCore/Account/PendingUnlink.h"

#include "FarHandCore/Account/AnswerMembers.h"

namespace farhand {

std::optional<PendingUnlink> PendingUnlink::fromJSON(const nlohmann::json &value) {
  AnswerMembers members(value);
  PendingUnlink pending;
  pending.deviceId = members.requiredText("deviceId");
  pending.token = members.requiredText("token");
  if (!members.ok()) return std::nullopt;
  return pending;
}

}  // namespace farhand
