#include "TolvaneCore/CoreEnvelope.h"

#include <nlohmann/json.hpp>

namespace TolvaneCore {
namespace {

// Reads an optional text member; false when the member has another type.
bool readOptionalText(const nlohmann::json &object, const char *key, std::optional<std::string> &out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<CoreEnvelope> CoreEnvelope::read(std::string_view reply) {
  const nlohmann::json object = nlohmann::json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;  // a failed parse is "discarded", not an object
  auto ok = object.find("ok");
  if (ok == object.end() || !ok->is_boolean()) return std::nullopt;
  CoreEnvelope envelope;
  envelope.ok = ok->get<bool>();
  if (!readOptionalText(object, "error", envelope.error)) return std::nullopt;
  if (!readOptionalText(object, "kind", envelope.kind)) return std::nullopt;
  return envelope;
}

}  // namespace TolvaneCore
