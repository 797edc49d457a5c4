/*
 * Converts a peer's attached state to and from JSON; both fields are required, so a missing or
 * null attached throws instead of falling back to the default false.
 */
#include "FarHandCore/Protocol/PeerStatePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json PeerStatePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["attached"] = attached;
  return json;
}

PeerStatePayload PeerStatePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  PeerStatePayload payload;
  payload.sessionId = read.string("sessionId");
  payload.attached = read.boolean("attached");
  return payload;
}

}  // namespace farhand
