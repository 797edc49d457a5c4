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
  return "clipboard_text(originId: " + originId + ", hash: " + hash.substr(0, 8) + "\u2026, " +
         std::to_string(text.size()) + " bytes, text: <redacted>)";
}

}  // namespace farhand
