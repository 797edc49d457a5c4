/*
 * Converts the resume answer between its struct and a JSON object. toJson() and fromJson() use the
 * same six keys, so renaming a key in one of them means renaming it in the other.
 */
#include "FarHandCore/Protocol/ResumeOKPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json ResumeOKPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["sessionToken"] = sessionToken;
  json["expiresAt"] = expiresAt;
  json["ttlSec"] = ttlSec;
  json["peerAttached"] = peerAttached;
  json["role"] = role;
  return json;
}

ResumeOKPayload ResumeOKPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ResumeOKPayload payload;
  payload.sessionId = read.string("sessionId");
  payload.sessionToken = read.string("sessionToken");
  payload.expiresAt = read.int64("expiresAt");
  payload.ttlSec = read.int64("ttlSec");
  payload.peerAttached = read.boolean("peerAttached");
  payload.role = read.string("role");
  return payload;
}

// The token is replaced by fixed text rather than shortened, so whatever prints this shows none of
// it.
std::string ResumeOKPayload::description() const {
  return "resume_ok(" + sessionId + ", peerAttached: " + (peerAttached ? "true" : "false") + ", token: <redacted>)";
}

}  // namespace farhand
