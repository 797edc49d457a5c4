/*
 * Puts a depth limit in front of the shared JSON reader and passes writing straight through.
 * parse() scans the raw text first and decodes it only within the limit. holdsNonFiniteNumber() is
 * a separate check that callers run themselves.
 */
#include "FarHandCore/Protocol/WireJson.h"

#include <cmath>

#include "FarHandCore/Config/StoredJSON.h"

namespace farhand {

std::string WireJson::write(const nlohmann::json &value) { return StoredJSON::encode(value); }

int WireJson::nestingDepth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The character after a backslash is skipped, so an escaped quotation mark doesn't end the
      // string and brackets after it stay uncounted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // Siblings don't add up: [[],[]] gives 2, not 3.
        if (++depth > deepest) deepest = depth;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::optional<nlohmann::json> WireJson::parse(std::string_view text) {
  if (nestingDepth(text) > maxDepth) return std::nullopt;
  return StoredJSON::decode(text);
}

bool WireJson::holdsNonFiniteNumber(const nlohmann::json &value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_float:
      return !std::isfinite(value.get<double>());
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
      // Iterating an object visits its values, so one loop serves both containers.
      for (const auto &element : value) {
        if (holdsNonFiniteNumber(element)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace farhand
