/*
 * Converts a key event to and from a JSON object, storing both integers without a range check;
 * virtualKey() and modifiers() apply the limits later.
 */
#include "FarHandCore/Input/KeyPayload.h"

#include "FarHandCore/Protocol/PayloadReader.h"

namespace farhand {

nlohmann::json KeyPayload::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["keycode"] = keycode;
  json["mods"] = mods;
  // Without characters the field is left out, not written as null.
  if (chars) json["chars"] = *chars;
  return json;
}

KeyPayload KeyPayload::fromJson(const nlohmann::json &json) {
  const PayloadReader read(json);
  KeyPayload payload;
  payload.keycode = read.int64("keycode");
  payload.mods = read.int64("mods");
  payload.chars = read.optionalString("chars");
  return payload;
}

}  // namespace farhand
