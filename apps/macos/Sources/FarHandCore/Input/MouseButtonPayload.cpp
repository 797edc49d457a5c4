/*
 * Converts a mouse button event to and from JSON; decoding checks both coordinates but leaves the
 * button number unjudged until mouseButton() is called.
 */
#include "FarHandCore/Input/MouseButtonPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json MouseButtonPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["button"] = button;
  json["x"] = x;
  json["y"] = y;
  return json;
}

MouseButtonPayload MouseButtonPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  MouseButtonPayload payload;
  payload.button = read.int64("button");
  payload.x = read.number("x");
  // The check follows each read directly, so x is judged before y is read.
  WireBounds::check(payload.x, WireBounds::normalizedCoordinate, "x");
  payload.y = read.number("y");
  WireBounds::check(payload.y, WireBounds::normalizedCoordinate, "y");
  return payload;
}

}  // namespace farhand
