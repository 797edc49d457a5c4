/*
 * Converts a scroll message to and from a JSON object of three keys; only decoding checks the
 * ranges, so encoding writes any delta as it stands.
 */
#include "FarHandCore/Input/ScrollPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"
#include "FarHandCore/Protocol/WireBounds.h"

namespace farhand {

nlohmann::json ScrollPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["dx"] = dx;
  json["dy"] = dy;
  json["phase"] = phase;
  return json;
}

ScrollPayload ScrollPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  ScrollPayload payload;
  payload.dx = read.number("dx");
  WireBounds::check(payload.dx, WireBounds::scrollDelta, "dx");
  payload.dy = read.number("dy");
  WireBounds::check(payload.dy, WireBounds::scrollDelta, "dy");
  // Kept as received: scrollPhase() interprets it later, so an unknown name survives re-encoding.
  payload.phase = read.string("phase");
  return payload;
}

}  // namespace farhand
