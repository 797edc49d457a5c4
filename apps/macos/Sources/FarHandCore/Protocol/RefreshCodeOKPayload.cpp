/*
 * Converts the refresh reply to and from JSON; both fields are required, and deviceId is read
 * first, so it is the one reported when both are bad.
 */
#include "FarHandCore/Protocol/RefreshCodeOKPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json RefreshCodeOKPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["deviceId"] = deviceId;
  json["updatedAt"] = updatedAt;
  return json;
}

RefreshCodeOKPayload RefreshCodeOKPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  RefreshCodeOKPayload payload;
  payload.deviceId = read.string("deviceId");
  payload.updatedAt = read.int64("updatedAt");
  return payload;
}

}  // namespace farhand
