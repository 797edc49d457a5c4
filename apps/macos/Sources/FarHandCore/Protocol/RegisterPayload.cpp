/*
 * Converts a registration request to and from JSON: key and signature are required, the other
 * three fields optional.
 */
#include "FarHandCore/Protocol/RegisterPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json RegisterPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["pubkey"] = pubkey;
  json["sig"] = sig;
  // Absent optionals leave no key behind. An empty string is not absent: it is written as "" and
  // reads back as a present value.
  if (label) json["label"] = *label;
  if (preferredDeviceId) json["preferredDeviceId"] = *preferredDeviceId;
  if (idCert) json["idCert"] = *idCert;
  return json;
}

RegisterPayload RegisterPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  RegisterPayload payload;
  payload.pubkey = read.string("pubkey");
  payload.sig = read.string("sig");
  payload.label = read.optionalString("label");
  payload.preferredDeviceId = read.optionalString("preferredDeviceId");
  payload.idCert = read.optionalString("idCert");
  return payload;
}

}  // namespace farhand
