/*
 * Maps the close reason to a one-key JSON object and back; toJson() writes the key even when the
 * reason is empty.
 */
#include "FarHandCore/Protocol/SessionClosePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json SessionClosePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["reason"] = reason;
  return json;
}

SessionClosePayload SessionClosePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  SessionClosePayload payload;
  payload.reason = read.string("reason");
  return payload;
}

}  // namespace farhand
