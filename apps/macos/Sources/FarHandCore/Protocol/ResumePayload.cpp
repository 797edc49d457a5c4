/*
 * Turns a session id and its token into a two-key JSON object and back, and gives a text form with
 * the token masked; both directions must agree on the key names.
 */
#include "FarHandCore/Protocol/ResumePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json ResumePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["sessionToken"] = sessionToken;
  return json;
}

ResumePayload ResumePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ResumePayload payload;
  payload.sessionId = read.string("sessionId");
  payload.sessionToken = read.string("sessionToken");
  return payload;
}

std::string ResumePayload::description() const { return "resume(" + sessionId + ", token: <redacted>)"; }

}  // namespace farhand
