/*
 * Looks up fields in one JSON object and converts them to C++ types. The getters start from
 * present(), which treats null as missing, or from required(), which throws on what present()
 * calls absent. They then test the JSON type themselves before get(), so a mismatch surfaces as
 * PayloadDecodeError with the field's name and not as the JSON library's own exception.
 */
#include "FarHandCore/Protocol/PayloadReader.h"

#include <cmath>

namespace farhand {

namespace {

// Gives the value as a signed 64-bit integer, or nothing when it is not whole or does not fit.
std::optional<std::int64_t> wholeInt64(const nlohmann::json &value) {
  // is_number_integer() is also true for unsigned values, so these are excluded here and get their
  // own range test. The parser stores 5 as unsigned and -5 as signed.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(unsignedValue);
  }
  if (value.is_number_float()) {
    // A whole number written with a fraction part or an exponent (5.0, 1e3) still counts.
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    // The bounds differ on purpose: -2^63 is an exact double and fits, but INT64_MAX is not and
    // would round up to 2^63, which does not fit. Casting a double outside this range is undefined
    // behaviour.
    if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

}  // namespace

// Only a reference to the object is kept, so the JSON must outlive the reader and any pointer it
// returns.
PayloadReader::PayloadReader(const nlohmann::json &object, std::string path) : object_(object), path_(std::move(path)) {
  if (!object_.is_object()) {
    throw PayloadDecodeError(path_.empty() ? "the payload is not a JSON object" : path_ + " is not a JSON object");
  }
}

// With path "iceServers[1]" and key "urls" the name is "iceServers[1].urls".
std::string PayloadReader::fieldName(const std::string &key) const { return path_.empty() ? key : path_ + "." + key; }

const nlohmann::json *PayloadReader::present(const char *key) const {
  const auto found = object_.find(key);
  if (found == object_.end() || found->is_null()) return nullptr;
  return &*found;
}

const nlohmann::json &PayloadReader::required(const char *key) const {
  const nlohmann::json *value = present(key);
  if (value == nullptr) throw PayloadDecodeError("missing required field \"" + fieldName(key) + "\"");
  return *value;
}

// Always throws, which is why callers such as int64() may dereference their value right after the
// check.
void PayloadReader::wrongType(const char *key, const char *expected) const {
  throw PayloadDecodeError("field \"" + fieldName(key) + "\" is not " + expected);
}

std::string PayloadReader::string(const char *key) const {
  const nlohmann::json &value = required(key);
  if (!value.is_string()) wrongType(key, "a string");
  return value.get<std::string>();
}

std::optional<std::string> PayloadReader::optionalString(const char *key) const {
  const nlohmann::json *value = present(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) wrongType(key, "a string");
  return value->get<std::string>();
}

std::int64_t PayloadReader::int64(const char *key) const {
  const auto number = wholeInt64(required(key));
  if (!number) wrongType(key, "a 64-bit integer");
  return *number;
}

std::optional<std::int64_t> PayloadReader::optionalInt64(const char *key) const {
  const nlohmann::json *value = present(key);
  if (value == nullptr) return std::nullopt;
  const auto number = wholeInt64(*value);
  if (!number) wrongType(key, "a 64-bit integer");
  return number;
}

double PayloadReader::number(const char *key) const {
  const nlohmann::json &value = required(key);
  if (!value.is_number()) wrongType(key, "a number");
  // Integer literals are converted too; beyond 2^53 they may be rounded.
  return value.get<double>();
}

bool PayloadReader::boolean(const char *key) const {
  const nlohmann::json &value = required(key);
  if (!value.is_boolean()) wrongType(key, "a boolean");
  return value.get<bool>();
}

std::optional<bool> PayloadReader::optionalBoolean(const char *key) const {
  const nlohmann::json *value = present(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) wrongType(key, "a boolean");
  return value->get<bool>();
}

std::vector<std::string> PayloadReader::stringList(const char *key) const {
  const nlohmann::json &value = required(key);
  if (!value.is_array()) wrongType(key, "an array of strings");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto &element : value) {
    // One bad element rejects the whole list, and the error names the field, not the index. An
    // empty array gives an empty list.
    if (!element.is_string()) wrongType(key, "an array of strings");
    out.push_back(element.get<std::string>());
  }
  return out;
}

const nlohmann::json *PayloadReader::optionalArray(const char *key) const {
  const nlohmann::json *value = present(key);
  if (value != nullptr && !value->is_array()) wrongType(key, "an array");
  // Null here means absent; an empty array still gives a pointer.
  return value;
}

}  // namespace farhand
