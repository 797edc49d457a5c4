/*
 * Converts a session grant between struct and JSON and gives a text form with the token masked.
 * The session fields and device ids are written unconditionally, the two public keys and the
 * server list only when present. Decoding filters the server list, so a grant read back can hold
 * fewer servers than the JSON did.
 */
#include "FarHandCore/Protocol/SessionGrantPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json SessionGrantPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["sessionToken"] = sessionToken;
  json["expiresAt"] = expiresAt;
  json["ttlSec"] = ttlSec;
  json["hostDeviceId"] = hostDeviceId;
  json["controllerDeviceId"] = controllerDeviceId;
  if (hostPubkey) json["hostPubkey"] = *hostPubkey;
  if (controllerPubkey) json["controllerPubkey"] = *controllerPubkey;
  // An empty list still writes the key, which keeps it distinct from an absent list.
  if (iceServers) json["iceServers"] = ICEServerSpec::encodeList(*iceServers);
  return json;
}

SessionGrantPayload SessionGrantPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  SessionGrantPayload payload;
  payload.sessionId = read.string("sessionId");
  payload.sessionToken = read.string("sessionToken");
  payload.expiresAt = read.int64("expiresAt");
  payload.ttlSec = read.int64("ttlSec");
  payload.hostDeviceId = read.string("hostDeviceId");
  payload.controllerDeviceId = read.string("controllerDeviceId");
  payload.hostPubkey = read.optionalString("hostPubkey");
  payload.controllerPubkey = read.optionalString("controllerPubkey");
  // A server with credentials is dropped on its own; it doesn't make the whole grant fail.
  payload.iceServers = ICEServerSpec::decodeList(read, "iceServers", ICEServerSpec::CredentialFilter::dropCredentialed);
  return payload;
}

std::string SessionGrantPayload::description() const {
  return "session(" + sessionId + ", host: " + hostDeviceId + ", controller: " + controllerDeviceId +
         ", token: <redacted>)";
}

}  // namespace farhand
