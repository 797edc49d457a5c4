/*
 * Combines the guess fields of one counter with the consent lists of another, and finds a
 * counter's latest time.
 */
#include "fh_identity/guess_counter.h"

#include <algorithm>

namespace fh_identity::pake {

GuessCounter GuessCounter::with_guesses(const GuessCounter &counter, const GuessCounter &guesses) {
  // Starts from `guesses`, so a newly added consent field must be restored below too.
  GuessCounter result = guesses;
  result.decline_times_ms = counter.decline_times_ms;
  result.prompt_times_ms = counter.prompt_times_ms;
  return result;
}

std::int64_t GuessCounter::last_activity_ms() const {
  std::int64_t latest = std::max(last_failure_ms, locked_until_ms);
  for (const auto *times : {&failure_times_ms, &decline_times_ms, &prompt_times_ms}) {
    for (std::int64_t time : *times)
      latest = std::max(latest, time);
  }
  return latest;
}

}  // namespace fh_identity::pake
