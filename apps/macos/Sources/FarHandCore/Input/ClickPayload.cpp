/*
 * Converts a click to and from a JSON object; both directions must keep the same four keys.
 * Reading holds x and y to the normalizedCoordinate bounds, while writing emits the fields as they
 * stand, so a sender must fill in coordinates within range.
 */
#include "FarHandCore/Input/ClickPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json ClickPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["button"] = button;
  json["x"] = x;
  json["y"] = y;
  json["count"] = count;
  return json;
}

ClickPayload ClickPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ClickPayload payload;
  payload.button = read.int64("button");
  payload.x = read.number("x");
  WireBounds::check(payload.x, WireBounds::normalizedCoordinate, "x");
  payload.y = read.number("y");
  WireBounds::check(payload.y, WireBounds::normalizedCoordinate, "y");
  payload.count = read.int64("count");
  return payload;
}

}  // namespace farhand
