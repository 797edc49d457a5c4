// The guess policy: how fast anybody may guess this host's access code.
//
// Each answered exchange step 1 is charged as a failed guess (reply_sent) unless its exchange is
// later confirmed. A controller is locked out for a time that grows with its run of failures, and
// the host as a whole refuses every controller while 20 failures lie within the last hour.
//
// Pure: every rule takes the current time as an argument, reads no clock and stores nothing. The
// consent lists of a counter pass through every rule untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fh_identity/guess_counter.h"

namespace fh_identity::pake {

// Allowed, or refused with the wait in milliseconds until a guess could be allowed.
struct GuessAdmission {
  std::optional<std::int64_t> wait_ms;

  bool allowed() const { return !wait_ms.has_value(); }
  std::int64_t retry_after_ms() const { return wait_ms.value_or(0); }
  bool operator==(const GuessAdmission &) const = default;
};

// The host-wide limit: at most `limit` failures inside a sliding window of `window_ms`.
struct HostGuessBudget {
  std::int64_t window_ms = 3'600'000;
  std::size_t limit = 20;

  // The failures that count at `now`: those later than now - window (a time later than now counts
  // too), ascending, the newest `limit` of them.
  std::vector<std::int64_t> recent(std::vector<std::int64_t> times, std::int64_t now_ms) const;
  // The wait while the host is locked, or none.
  std::optional<std::int64_t> check(const GuessCounter &host, std::int64_t now_ms) const;
  // The host counter after one more charged failure at `now`.
  GuessCounter record_failure(const GuessCounter &host, std::int64_t now_ms) const;
  // The host counter after its newest failure is given back (no window applied).
  GuessCounter withdraw_latest(const GuessCounter &host) const;
};

// The one budget the system uses.
inline constexpr HostGuessBudget kHostGuessBudget{};

// Whether a new exchange may run now; the ledger is not changed.
GuessAdmission admit(const GuessLedger &ledger, std::int64_t now_ms);
// The ledger after one more failed guess at `now`. Charges even a ledger admit would refuse.
GuessLedger reply_sent(const GuessLedger &ledger, std::int64_t now_ms);
// The ledger after an exchange completed with key confirmation.
GuessLedger confirmed(const GuessLedger &ledger);

}  // namespace fh_identity::pake
