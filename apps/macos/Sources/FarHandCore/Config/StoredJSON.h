// The application's one JSON writer and reader for stored records and signalling frames.
//
// Writing: keys sorted by byte order at every depth (nlohmann's std::map objects), compact or
// pretty (two-space indentation, ": " after a key), non-ASCII written as UTF-8, "/" inside a string
// written as "\/"; integers written without and doubles with a fraction or exponent, so a value
// reads back as the kind it was. Dates: ISO-8601 internet date-time in UTC with whole seconds and
// "Z" ("2026-01-31T08:15:00Z"). Reading is strict: one JSON text, valid UTF-8, nothing after it;
// a date with a fraction of a second or in another form does not read. Pure; any thread.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

class StoredJSON {
 public:
  enum class Layout { compact, pretty };

  // The text of the value. Throws nlohmann::json::type_error for a string that is not UTF-8.
  static std::string encode(const nlohmann::json &value, Layout layout = Layout::compact);

  // The value of the text, or none when it is not exactly one well-formed JSON text.
  static std::optional<nlohmann::json> decode(std::string_view text);

  // The date in whole seconds (a fraction is dropped, rounding down).
  template <typename Duration>
  static std::string encodeDate(std::chrono::sys_time<Duration> date) {
    return encodeSeconds(std::chrono::floor<std::chrono::seconds>(date));
  }
  // "YYYY-MM-DDTHH:MM:SSZ", or with a "+HH:MM"/"-HH:MM" offset in place of "Z"; none otherwise.
  static std::optional<std::chrono::sys_seconds> decodeDate(std::string_view text);

 private:
  static std::string encodeSeconds(std::chrono::sys_seconds date);
};
