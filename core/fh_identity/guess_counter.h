// One record of failed guesses and consent events, and the pair of them one decision concerns.
//
// The same record serves as a controller's counter (keyed by the controller's device key in the
// book of counters) and as the host-wide counter (keyed "host"); some fields mean something in one
// role only. Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fh_identity::pake {

struct GuessCounter {
  // Controller: failed guesses in the current run. Host: the number of entries of failure_times_ms.
  std::uint32_t failures = 0;
  // Time of the latest charged failure; 0 when there is none.
  std::int64_t last_failure_ms = 0;
  // Controller: end of the current lock-out (not later than now means not locked).
  // Host: oldest failure + one hour while 20 or more failures are listed, else 0; informational.
  std::int64_t locked_until_ms = 0;
  // Host: the failures of the last hour, ascending. Controller: emptied by every guess operation.
  std::vector<std::int64_t> failure_times_ms;
  // Controller: provisional consent declines.
  std::vector<std::int64_t> decline_times_ms;
  // Host: consent prompts shown.
  std::vector<std::int64_t> prompt_times_ms;

  // A counter with the guess fields (failures, both times, failure_times_ms) of `guesses` and the
  // consent lists of `counter`. Every guess rule replaces a counter through it, so the guess rules
  // never touch the consent lists.
  static GuessCounter with_guesses(const GuessCounter &counter, const GuessCounter &guesses);

  // The latest of last_failure_ms, locked_until_ms and every listed time; a lock-out that ends in
  // the future counts as activity until its end.
  std::int64_t last_activity_ms() const;

  bool operator==(const GuessCounter &) const = default;
};

// The counter of the one controller an operation concerns, and the host-wide counter.
struct GuessLedger {
  GuessCounter controller;
  GuessCounter host;

  bool operator==(const GuessLedger &) const = default;
};

// The book of counters: ledger key ("host", or a controller's canonical device key) to counter.
// Ordered, so it is always written with its keys in ascending byte order.
using CounterBook = std::map<std::string, GuessCounter>;

}  // namespace fh_identity::pake
