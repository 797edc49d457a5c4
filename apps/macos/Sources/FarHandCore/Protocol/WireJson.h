// The JSON text form of frames and payloads, over the application's one JSON writer and reader
// (StoredJSON).
//
// write(): compact; keys of every object in ascending byte order; strings in UTF-8 with quotation
// mark, backslash and control characters escaped and "/" written as "\/"; integers stay integers.
// Throws nlohmann::json::exception when a string is not valid UTF-8.
//
// parse(): one standard JSON text of at most maxDepth nested arrays and objects; anything else
// gives nothing. The depth limit keeps hostile input from exhausting the stack when the value is
// later written or destroyed.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace farhand {

struct WireJson {
  static constexpr int maxDepth = 512;

  static std::string write(const nlohmann::json &value);
  static std::optional<nlohmann::json> parse(std::string_view text);
  // The deepest nesting of arrays and objects in the text, counted without parsing it; only brackets
  // outside strings count.
  static int nestingDepth(std::string_view text);
  // True when a number anywhere in the value is a double that is not finite.
  static bool holdsNonFiniteNumber(const nlohmann::json &value);
};

}  // namespace farhand
