/*
 * Converts the one-field record to a JSON object and back; toJson() and fromJson() must keep using
 * the same key.
 */
#include "FarHandCore/Protocol/DeviceIDPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json DeviceIDPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["deviceId"] = deviceId;
  return json;
}

DeviceIDPayload DeviceIDPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  DeviceIDPayload payload;
  payload.deviceId = read.string("deviceId");
  return payload;
}

}  // namespace farhand
