// One record of failed guesses and consent events, as the rest of the system stores it in the book
// of counters (the secret record "guess-counters").
//
// The same record is a controller's counter and the host-wide counter; see the core's guess and
// consent policies for which fields mean what in each role. A fresh counter has failures 0, both
// times 0 and no lists. For equality an absent list and an empty list differ.
//
// JSON: "failures", "lastFailureMs" and "lockedUntilMs" are required whole numbers; each list is
// optional and written whenever it exists, an empty one as []. Unknown keys are ignored.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace TolvaneCore {

struct GuessCounter {
  using Times = std::vector<std::int64_t>;

  std::int64_t failures = 0;
  std::int64_t lastFailureMs = 0;
  std::int64_t lockedUntilMs = 0;
  std::optional<Times> failureTimesMs;
  std::optional<Times> declineTimesMs;
  std::optional<Times> promptTimesMs;

  bool operator==(const GuessCounter &) const = default;
};

void to_json(nlohmann::json &json, const GuessCounter &counter);
// Raises nlohmann::json's errors for a missing number, or a value that is no whole number in the
// signed 64-bit range.
void from_json(const nlohmann::json &json, GuessCounter &counter);

}  // namespace TolvaneCore
