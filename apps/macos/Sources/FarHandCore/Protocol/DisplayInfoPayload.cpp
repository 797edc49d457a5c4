/*
 * Maps the record to a flat JSON object and back. Bounds are enforced on reading only: toJson()
 * writes whatever the fields hold.
 */
#include "FarHandCore/Protocol/DisplayInfoPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json DisplayInfoPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["w"] = w;
  json["h"] = h;
  json["scale"] = scale;
  return json;
}

DisplayInfoPayload DisplayInfoPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  DisplayInfoPayload payload;
  payload.w = read.int64("w");
  // Each field is tested before the next is read, so a frame with w = 0 and no h fails on w.
  WireBounds::check(payload.w, WireBounds::displayDimension, "w");
  payload.h = read.int64("h");
  WireBounds::check(payload.h, WireBounds::displayDimension, "h");
  payload.scale = read.number("scale");
  WireBounds::check(payload.scale, WireBounds::displayScale, "scale");
  return payload;
}

}  // namespace farhand
