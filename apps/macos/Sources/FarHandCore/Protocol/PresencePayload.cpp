/*
 * Converts a device's presence to and from JSON, with all three fields required even when the
 * device is offline.
 */
#include "FarHandCore/Protocol/PresencePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json PresencePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["deviceId"] = deviceId;
  json["online"] = online;
  json["since"] = since;
  return json;
}

PresencePayload PresencePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  PresencePayload payload;
  payload.deviceId = read.string("deviceId");
  payload.online = read.boolean("online");
  // No bound is tested, so zero and negative values decode unchanged.
  payload.since = read.int64("since");
  return payload;
}

}  // namespace farhand
