/*
 * Writes and reads the cursor message; the name is not checked on reading, as cursorShape() maps
 * it when asked.
 */
#include "FarHandCore/Capture/CursorShapePayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json CursorShapePayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["shape"] = shape;
  return json;
}

CursorShapePayload CursorShapePayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  CursorShapePayload payload;
  payload.shape = read.string("shape");
  return payload;
}

}  // namespace farhand
