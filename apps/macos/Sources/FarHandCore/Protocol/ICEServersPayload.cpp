/*
 * Maps a session's server list to JSON and back, leaving the entries to ICEServerSpec.
 */
#include "FarHandCore/Protocol/ICEServersPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json ICEServersPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["sessionId"] = sessionId;
  json["iceServers"] = ICEServerSpec::encodeList(iceServers);
  return json;
}

ICEServersPayload ICEServersPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ICEServersPayload payload;
  payload.sessionId = read.string("sessionId");
  // The list is required, but decodeList() followed by value_or() would turn a missing or null one
  // into an empty vector. An empty array passes.
  if (read.optionalArray("iceServers") == nullptr) throw PayloadDecodeError("missing required field \"iceServers\"");
  payload.iceServers = ICEServerSpec::decodeList(read, "iceServers", ICEServerSpec::CredentialFilter::keepAll)
                           .value_or(std::vector<ICEServerSpec>{});
  return payload;
}

}  // namespace farhand
