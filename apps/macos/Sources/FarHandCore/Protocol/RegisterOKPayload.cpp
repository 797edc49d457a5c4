/*
 * Converts the registration reply to and from JSON, where only the certificate may be absent.
 */
#include "FarHandCore/Protocol/RegisterOKPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json RegisterOKPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["deviceId"] = deviceId;
  json["existing"] = existing;
  // Without a certificate the key is left out, not written as null, though fromJson reads both
  // forms as absent.
  if (idCert) json["idCert"] = *idCert;
  return json;
}

RegisterOKPayload RegisterOKPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  RegisterOKPayload payload;
  payload.deviceId = read.string("deviceId");
  payload.existing = read.boolean("existing");
  payload.idCert = read.optionalString("idCert");
  return payload;
}

}  // namespace farhand
