/*
 * Walks a JSON object's text by position, without building a tree, to cut out one member's value
 * byte for byte. memberText() steps from key to key, and the skip functions each return the
 * position just past what they were given, never beyond the end of the text. They only find
 * boundaries and do not validate, which is why the text must have parsed as JSON before.
 */
#include "RawFrame.h"

#include <nlohmann/json.hpp>
#include <string>

namespace farhand::testservice {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at]))
    ++at;
  return at;
}

// The end (one past the closing quote) of the string starting at `at`.
std::size_t skipString(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    // Steps over the escaped character too, so the quote in "a\"b" does not end the string.
    if (text[at] == '\\') {
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return text.size();
}

// The end of the value starting at `at`.
std::size_t skipValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') return skipString(text, at);
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    while (at < text.size()) {
      const char c = text[at];
      // Strings are skipped whole, so a bracket inside one does not change the depth: in {"a":"}"}
      // only the last brace closes.
      if (c == '"') {
        at = skipString(text, at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return at + 1;
      }
      ++at;
    }
    return at;
  }
  // A number, true, false or null has no end mark of its own, so it runs to the next comma,
  // closing bracket or space.
  while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && !isSpace(text[at]))
    ++at;
  return at;
}

}  // namespace

std::optional<std::string_view> RawFrame::memberText(std::string_view object, std::string_view key) {
  std::optional<std::string_view> found;
  std::size_t at = skipSpace(object, 0);
  if (at >= object.size() || object[at] != '{') return std::nullopt;
  at = skipSpace(object, at + 1);
  while (at < object.size() && object[at] == '"') {
    const std::size_t keyEnd = skipString(object, at);
    // The key as the reader sees it, escapes resolved.
    const auto name = nlohmann::json::parse(object.substr(at, keyEnd - at), nullptr, false);
    at = skipSpace(object, keyEnd);
    if (at >= object.size() || object[at] != ':') return std::nullopt;
    const std::size_t valueStart = skipSpace(object, at + 1);
    const std::size_t valueEnd = skipValue(object, valueStart);
    if (name.is_string() && name.get_ref<const std::string &>() == key) {
      // No early return here: with {"a":1,"a":2} the second match replaces the first and the
      // result is "2".
      found = object.substr(valueStart, valueEnd - valueStart);
    }
    at = skipSpace(object, valueEnd);
    if (at < object.size() && object[at] == ',') at = skipSpace(object, at + 1);
  }
  return found;
}

}  // namespace farhand::testservice
