/*
 * Converts the one deviceId field to a JSON object and back under the same key, without checking
 * or canonicalising the Device ID here.
 */
#include "FarHandCore/Protocol/ConnectReqPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json ConnectReqPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["deviceId"] = deviceId;
  return json;
}

ConnectReqPayload ConnectReqPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ConnectReqPayload payload;
  payload.deviceId = read.string("deviceId");
  return payload;
}

}  // namespace farhand
