/*
 * Maps a pointer move to JSON and back. Coordinates are range-checked on reading only; seq is not
 * bounded here.
 */
#include "FarHandCore/Protocol/MouseMovePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json MouseMovePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["x"] = x;
  json["y"] = y;
  json["seq"] = seq;
  return json;
}

MouseMovePayload MouseMovePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  MouseMovePayload payload;
  payload.x = read.number("x");
  // Positions outside the picture are allowed within the limits: -0.5 passes, 4.5 is refused.
  WireBounds::check(payload.x, WireBounds::normalizedCoordinate, "x");
  payload.y = read.number("y");
  WireBounds::check(payload.y, WireBounds::normalizedCoordinate, "y");
  payload.seq = read.int64("seq");
  return payload;
}

}  // namespace farhand
