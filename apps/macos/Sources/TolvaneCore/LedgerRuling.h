// One ruling of the core on a guess ledger at a moment: the call and the reading that GuessPolicy
// and ConsentPolicy share. Their exports take the ledger's JSON and the time in milliseconds and
// answer a verdict under a key of their own, the wait before trying again and the ledger to store.
//
// Pure; any thread. Every failure raises TolvaneCoreError and returns no ruling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/GuessLedger.h"

namespace TolvaneCore {

struct LedgerRuling {
  using Export = char *(*)(const char *, std::size_t, std::int64_t);

  // Calls `rule` with the ledger and `now`, and reads the verdict under `verdictKey`.
  static LedgerRuling ask(Export rule, const char *verdictKey, const GuessLedger &ledger, CoreDate now);

  bool verdict = false;
  std::int64_t retryAfterMs = 0;
  GuessLedger ledger;
};

}  // namespace TolvaneCore
