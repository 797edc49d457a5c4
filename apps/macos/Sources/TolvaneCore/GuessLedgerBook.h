// The book of counters kept as the secret record "guess-counters": ledger key ("host", or a
// controller's canonical device key) to counter.
//
// The secret store prunes the book each time it saves a counter, before it writes the record.
// Pure; any thread.
#pragma once

#include <map>
#include <string>

#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/GuessCounter.h"

namespace TolvaneCore {

class GuessLedgerBook {
 public:
  GuessLedgerBook() = delete;

  using Counters = std::map<std::string, GuessCounter>;

  // The book without counters idle for a day, with every controller under its canonical key
  // (counters sharing one merged), without keys that are no device key, and with at most 256
  // entries (the host-wide counter and the most recently active controllers). Counters come back
  // as the core writes them: empty lists absent. Raises TolvaneCoreError when the call fails; the
  // caller then writes nothing.
  static Counters pruned(const Counters &counters, CoreDate now);
};

}  // namespace TolvaneCore
