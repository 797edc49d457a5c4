// Reads the fields of one payload object with the rules every payload record shares.
//
// A required key that is missing, null or of another JSON type throws PayloadDecodeError naming the
// field; an optional key that is missing or null reads as absent; keys nobody asks for are ignored.
// Integers must be JSON numbers with a whole value that fits a signed 64-bit integer; a field of
// double type also takes an integer literal. Payload decoders read their fields in declaration
// order and test bounded ones right away, so the first bad field is the one reported.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace farhand {

// A payload that does not read as its record (not a bound failure: that is WireBounds::OutOfRange).
class PayloadDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PayloadReader {
 public:
  // Throws PayloadDecodeError unless the value is a JSON object. path prefixes field names in the
  // error texts (for nested records, e.g. "iceServers[1]").
  explicit PayloadReader(const nlohmann::json &object, std::string path = {});

  std::string string(const char *key) const;
  std::optional<std::string> optionalString(const char *key) const;
  std::int64_t int64(const char *key) const;
  std::optional<std::int64_t> optionalInt64(const char *key) const;
  double number(const char *key) const;
  bool boolean(const char *key) const;
  std::optional<bool> optionalBoolean(const char *key) const;
  std::vector<std::string> stringList(const char *key) const;

  // The array under key, or nothing when it is missing or null; throws when it is no array.
  const nlohmann::json *optionalArray(const char *key) const;
  // The name a field has in error texts.
  std::string fieldName(const std::string &key) const;

 private:
  const nlohmann::json *present(const char *key) const;
  const nlohmann::json &required(const char *key) const;
  [[noreturn]] void wrongType(const char *key, const char *expected) const;

  const nlohmann::json &object_;
  std::string path_;
};

}  // namespace farhand
