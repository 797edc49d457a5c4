// Pruning the book of counters before it is stored.
//
// Drops counters idle for a day ("host" included), files every controller counter under the
// canonical form of its device key (merging counters that share one), drops entries whose key is
// no device key, and keeps at most 256 entries: the host-wide counter and the most recently active
// controllers. Never fails: what it cannot use it drops.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fh_identity/guess_counter.h"

namespace fh_identity::ledger {

inline constexpr std::int64_t kIdleLimitMs = 86'400'000;
inline constexpr std::size_t kEntryLimit = 256;
inline constexpr const char *kHostKey = "host";

// The ledger key of a controller key text, or none when the text is no device key.
using ControllerKeyRule = std::function<std::optional<std::string>(std::string_view)>;

// The pruned book at `now`, controllers keyed by `controller_key`.
pake::CounterBook prune(const pake::CounterBook &book, std::int64_t now_ms);

// As prune, with the key rule given (tests use a simple stand-in for the device-key rule).
pake::CounterBook prune_with(const pake::CounterBook &book, std::int64_t now_ms, const ControllerKeyRule &key_rule);

// One counter from two filed under the same key: the larger of each number, and each list the
// ascending union of both without repeats.
pake::GuessCounter merge(const pake::GuessCounter &a, const pake::GuessCounter &b);

}  // namespace fh_identity::ledger
