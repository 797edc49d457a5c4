/*
 * Converts a gesture message to and from JSON, keeping the name as plain text; gesture() decides
 * later whether it is a known one.
 */
#include "FarHandCore/Input/GesturePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json GesturePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["name"] = name;
  return json;
}

GesturePayload GesturePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  GesturePayload payload;
  payload.name = read.string("name");
  return payload;
}

}  // namespace farhand
