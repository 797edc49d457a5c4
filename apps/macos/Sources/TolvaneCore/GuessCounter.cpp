/*
 * Converts a counter to JSON and back, with every number read passing through whole_number. Absent
 * lists are left out on writing and come back absent, so the difference between an absent and an
 * empty list survives a round trip.
 */
#include "TolvaneCore/GuessCounter.h"

#include <limits>
#include <string>

namespace TolvaneCore {
namespace {

using Json = nlohmann::json;

// A JSON whole number within the signed 64-bit range; fractions and larger numbers are refused
// rather than converted.
std::int64_t whole_number(const Json &value, const char *key) {
  // is_number_integer() is also true for unsigned values, so those are excluded here and get the
  // range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  // Compares while still unsigned: 9223372036854775807 passes, but 9223372036854775808 is refused,
  // where a plain conversion would make it negative.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return value.get<std::int64_t>();
  }
  // 302 is the id nlohmann::json uses for its own type mismatches, so callers can handle both
  // alike.
  throw Json::type_error::create(302, std::string(key) + " must be a signed 64-bit whole number", &value);
}

std::optional<GuessCounter::Times> optional_times(const Json &json, const char *key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_array()) {
    throw Json::type_error::create(302, std::string(key) + " must be an array of whole numbers", &*found);
  }
  GuessCounter::Times times;
  times.reserve(found->size());
  for (const Json &element : *found)
    times.push_back(whole_number(element, key));
  return times;
}

}  // namespace

void to_json(Json &json, const GuessCounter &counter) {
  json = Json{{"failures", counter.failures},
              {"lastFailureMs", counter.lastFailureMs},
              {"lockedUntilMs", counter.lockedUntilMs}};
  if (counter.failureTimesMs) json["failureTimesMs"] = *counter.failureTimesMs;
  if (counter.declineTimesMs) json["declineTimesMs"] = *counter.declineTimesMs;
  if (counter.promptTimesMs) json["promptTimesMs"] = *counter.promptTimesMs;
}

void from_json(const Json &json, GuessCounter &counter) {
  // Fills a local first, so a throw from any member leaves the caller's counter as it was.
  GuessCounter read;
  read.failures = whole_number(json.at("failures"), "failures");
  read.lastFailureMs = whole_number(json.at("lastFailureMs"), "lastFailureMs");
  read.lockedUntilMs = whole_number(json.at("lockedUntilMs"), "lockedUntilMs");
  read.failureTimesMs = optional_times(json, "failureTimesMs");
  read.declineTimesMs = optional_times(json, "declineTimesMs");
  read.promptTimesMs = optional_times(json, "promptTimesMs");
  counter = std::move(read);
}

}  // namespace TolvaneCore
