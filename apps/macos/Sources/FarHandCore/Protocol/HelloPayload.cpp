/*
 * Maps the four required strings to JSON and back. The role stays plain text and is not compared
 * with the known values here, so code that acts on it has to do so.
 */
#include "FarHandCore/Protocol/HelloPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json HelloPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["deviceId"] = deviceId;
  json["pubkey"] = pubkey;
  json["sig"] = sig;
  json["role"] = role;
  return json;
}

HelloPayload HelloPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  HelloPayload payload;
  payload.deviceId = read.string("deviceId");
  payload.pubkey = read.string("pubkey");
  payload.sig = read.string("sig");
  payload.role = read.string("role");
  return payload;
}

}  // namespace farhand
