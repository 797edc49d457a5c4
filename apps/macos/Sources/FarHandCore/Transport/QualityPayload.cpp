/*
 * Writes the mode text under the key "mode" and reads it back as text, leaving unknown words for
 * wireMode() to resolve.
 */
#include "FarHandCore/Transport/QualityPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json QualityPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["mode"] = mode;
  return json;
}

QualityPayload QualityPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  QualityPayload payload;
  payload.mode = read.string("mode");
  return payload;
}

}  // namespace farhand
