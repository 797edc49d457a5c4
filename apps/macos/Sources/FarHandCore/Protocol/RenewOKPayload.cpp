/*
 * Converts a renewed session grant to and from JSON and gives a short text form without its
 * secrets.
 */
#include "FarHandCore/Protocol/RenewOKPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json RenewOKPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["sessionToken"] = sessionToken;
  json["expiresAt"] = expiresAt;
  json["ttlSec"] = ttlSec;
  // Tests whether a list is present, not whether it has entries, so an empty list still writes the
  // key.
  if (iceServers) json["iceServers"] = ICEServerSpec::encodeList(*iceServers);
  return json;
}

RenewOKPayload RenewOKPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  RenewOKPayload payload;
  payload.sessionId = read.string("sessionId");
  payload.sessionToken = read.string("sessionToken");
  payload.expiresAt = read.int64("expiresAt");
  payload.ttlSec = read.int64("ttlSec");
  payload.iceServers = ICEServerSpec::decodeList(read, "iceServers", ICEServerSpec::CredentialFilter::keepAll);
  return payload;
}

// Names only the session: neither the token nor the ICE credentials reach a log through this text.
std::string RenewOKPayload::description() const { return "renew_ok(" + sessionId + ", token: <redacted>)"; }

}  // namespace farhand
