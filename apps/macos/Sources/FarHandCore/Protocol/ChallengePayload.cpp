/*
 * Converts the nonce and server time to a JSON object and back through PayloadReader, using the
 * same two keys each way and leaving the nonce as undecoded text.
 */
#include "FarHandCore/Protocol/ChallengePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json ChallengePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["nonce"] = nonce;
  json["serverTime"] = serverTime;
  return json;
}

ChallengePayload ChallengePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ChallengePayload payload;
  payload.nonce = read.string("nonce");
  payload.serverTime = read.int64("serverTime");
  return payload;
}

}  // namespace farhand
