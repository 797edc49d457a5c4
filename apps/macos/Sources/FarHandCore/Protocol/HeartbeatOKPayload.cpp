/*
 * Maps the single clock field to JSON and back; the number gets no range check here, so it is kept
 * as PayloadReader returns it.
 */
#include "FarHandCore/Protocol/HeartbeatOKPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json HeartbeatOKPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["serverTime"] = serverTime;
  return json;
}

HeartbeatOKPayload HeartbeatOKPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  HeartbeatOKPayload payload;
  payload.serverTime = read.int64("serverTime");
  return payload;
}

}  // namespace farhand
