/*
 * Converts between the payload and a JSON object under the same four keys in both directions; the
 * two optional fields are left out when empty, not written as null.
 */
#include "FarHandCore/Protocol/ByePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json ByePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["reason"] = reason;
  // Tests presence, not the value: a stored false is still written, as is a bytesRelayed of 0.
  if (relayUsed) json["relayUsed"] = *relayUsed;
  if (bytesRelayed) json["bytesRelayed"] = *bytesRelayed;
  return json;
}

ByePayload ByePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ByePayload payload;
  payload.sessionId = read.string("sessionId");
  payload.reason = read.string("reason");
  payload.relayUsed = read.optionalBoolean("relayUsed");
  payload.bytesRelayed = read.optionalInt64("bytesRelayed");
  return payload;
}

}  // namespace farhand
