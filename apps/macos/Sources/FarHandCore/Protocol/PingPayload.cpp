/*
 * Carries one 64-bit number through JSON; decoding takes 5.0 as 5 but throws on 5.5, a string or a
 * missing t.
 */
#include "FarHandCore/Protocol/PingPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json PingPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["t"] = t;
  return json;
}

PingPayload PingPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  PingPayload payload;
  payload.t = read.int64("t");
  return payload;
}

}  // namespace farhand
