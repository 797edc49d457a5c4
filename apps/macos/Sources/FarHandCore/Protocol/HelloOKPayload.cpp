/*
 * Turns the record into JSON and back. Writing keeps every server while reading drops those with
 * credentials, so a record that holds a relay changes in a round trip.
 */
#include "FarHandCore/Protocol/HelloOKPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json HelloOKPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["deviceId"] = deviceId;
  json["serverTime"] = serverTime;
  json["iceServers"] = ICEServerSpec::encodeList(iceServers);
  json["heartbeatSec"] = heartbeatSec;
  json["offlineAfterSec"] = offlineAfterSec;
  json["sessionTokenTtlSec"] = sessionTokenTtlSec;
  if (activeSessionId) json["activeSessionId"] = *activeSessionId;
  if (idCert) json["idCert"] = *idCert;
  return json;
}

HelloOKPayload HelloOKPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  HelloOKPayload payload;
  payload.deviceId = read.string("deviceId");
  payload.serverTime = read.int64("serverTime");
  // decodeList() gives nothing for a missing or null list, which becomes an empty vector here; an
  // element that does not read still throws.
  payload.iceServers = ICEServerSpec::decodeList(read, "iceServers", ICEServerSpec::CredentialFilter::dropCredentialed)
                           .value_or(std::vector<ICEServerSpec>{});
  payload.heartbeatSec = read.int64("heartbeatSec");
  payload.offlineAfterSec = read.int64("offlineAfterSec");
  payload.sessionTokenTtlSec = read.int64("sessionTokenTtlSec");
  payload.activeSessionId = read.optionalString("activeSessionId");
  payload.idCert = read.optionalString("idCert");
  return payload;
}

double HelloOKPayload::heartbeatInterval() const {
  // The decoded field keeps the number as sent: 30 gives 30.0, while 0 or 900 gives 15.0.
  return static_cast<double>(WireBounds::heartbeatSeconds(heartbeatSec));
}

}  // namespace farhand
