/*
 * Maps one candidate to JSON and back. sdpMid and sdpMLineIndex are independent: either may be
 * absent, and is then left out of the object, not written as null.
 */
#include "FarHandCore/Protocol/ICEPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json ICEPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["candidate"] = candidate;
  if (sdpMid) json["sdpMid"] = *sdpMid;
  if (sdpMLineIndex) json["sdpMLineIndex"] = *sdpMLineIndex;
  return json;
}

ICEPayload ICEPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ICEPayload payload;
  payload.sessionId = read.string("sessionId");
  payload.candidate = read.string("candidate");
  payload.sdpMid = read.optionalString("sdpMid");
  payload.sdpMLineIndex = read.optionalInt64("sdpMLineIndex");
  // This tests presence, not the number, so an index of 0 is checked and kept.
  if (payload.sdpMLineIndex) WireBounds::check(*payload.sdpMLineIndex, WireBounds::mediaLineIndex, "sdpMLineIndex");
  return payload;
}

}  // namespace farhand
