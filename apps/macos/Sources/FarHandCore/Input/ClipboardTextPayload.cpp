#include "FarHandCore/Input/ClipboardTextPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json ClipboardTextPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["text"] = text;
  json["originId"] = originId;
  json["hash"] = hash;
  return json;
}

ClipboardTextPayload ClipboardTextPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ClipboardTextPayload payload;
  payload.text = read.string("text");
  payload.originId = read.string("originId");
  payload.hash = read.string("hash");
  return payload;
}

std::string ClipboardTextPayload::description() const {
  // No part of the hash: a prefix of the hash of a short secret is enough to guess the secret.
  return "clipboard_text(originId: " + originId + ", " + std::to_string(text.size()) + " bytes, text: <redacted>)";
}

}  // namespace farhand
