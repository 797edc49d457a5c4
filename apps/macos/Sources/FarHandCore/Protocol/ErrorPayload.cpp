/*
 * Converts a service error to JSON and back. Absent optional members are left out when writing,
 * not written as null, and the retry time is adjusted only on reading.
 */
#include "FarHandCore/Protocol/ErrorPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json ErrorPayload::toJson() const {
  nlohmann::json json{{"code", code}, {"message", message}};
  if (retryAfterSec) json["retryAfterSec"] = *retryAfterSec;
  if (reason) json["reason"] = *reason;
  return json;
}

ErrorPayload ErrorPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ErrorPayload payload;
  payload.code = read.string("code");
  payload.message = read.string("message");
  // Clamped, not refused: a retry of 90,000 still decodes, as 86,400.
  if (auto retry = read.optionalInt64("retryAfterSec")) payload.retryAfterSec = WireBounds::retryAfterSeconds(*retry);
  payload.reason = read.optionalString("reason");
  return payload;
}

}  // namespace farhand
