/*
 * Stores a controller as JSON and reads it back, with both dates passing through StoredJSON as
 * text.
 */
#include "FarHandCore/Identity/TrustedController.h"

#include "FarHandCore/Config/StoredJSON.h"

namespace {

std::chrono::sys_seconds readDate(const nlohmann::json &json, const char *key) {
  const auto date = StoredJSON::decodeDate(json.at(key).get<std::string>());
  // Raises a nlohmann error, so a malformed date reaches callers as the same exception family as a
  // missing key or a wrong type.
  if (!date) throw nlohmann::json::other_error::create(501, std::string(key) + " is not a whole-second date", &json);
  return *date;
}

}  // namespace

void to_json(nlohmann::json &json, const TrustedController &controller) {
  json = nlohmann::json{{"firstSeen", StoredJSON::encodeDate(controller.firstSeen)},
                        {"label", controller.label},
                        {"lastSeen", StoredJSON::encodeDate(controller.lastSeen)}};
}

void from_json(const nlohmann::json &json, TrustedController &controller) {
  // Fields are assigned as they are read; if a date then throws, the label has already been
  // replaced.
  controller.label = json.at("label").get<std::string>();
  controller.firstSeen = readDate(json, "firstSeen");
  controller.lastSeen = readDate(json, "lastSeen");
}
