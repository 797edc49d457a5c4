// The consent-prompt policy: how often a host may show the consent prompt.
//
// A shown prompt counts as a provisional decline of its controller until the user allows. Two
// declines within ten minutes stop prompts for that controller; three prompts within ten minutes
// stop prompts for every controller. Only the controller counter's decline list and the host
// counter's prompt list are read or changed.
//
// Pure: the current time comes in as an argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fh_identity/guess_counter.h"

namespace fh_identity::consent {

inline constexpr std::int64_t kWindowMs = 600'000;
inline constexpr std::size_t kDeclineLimit = 2;
inline constexpr std::size_t kPromptLimit = 3;

// Prompt, or do not prompt with the wait in milliseconds until a prompt could be shown.
struct ConsentAdmission {
  std::optional<std::int64_t> wait_ms;

  bool should_prompt() const { return !wait_ms.has_value(); }
  std::int64_t retry_after_ms() const { return wait_ms.value_or(0); }
  bool operator==(const ConsentAdmission &) const = default;
};

// The entries that count at `now`: later than now - window and not later than now, ascending, the
// newest `limit` of them. Unlike the guess budget, a time later than now does not count.
std::vector<std::int64_t> recent(std::vector<std::int64_t> times, std::int64_t now_ms, std::size_t limit);

// Whether the prompt may be shown now; the ledger is not changed.
ConsentAdmission admit(const pake::GuessLedger &ledger, std::int64_t now_ms);
// The ledger after the prompt was shown at `now`.
pake::GuessLedger prompted(const pake::GuessLedger &ledger, std::int64_t now_ms);
// The ledger after the user allowed at `now`.
pake::GuessLedger allowed(const pake::GuessLedger &ledger, std::int64_t now_ms);

}  // namespace fh_identity::consent
