// The consent policy's answer: whether to show the consent prompt, how long to wait when not, and
// the ledger to store. retryAfterMs is 0 whenever shouldPrompt is true. A read-only value.
#pragma once

#include <cstdint>

#include "TolvaneCore/GuessLedger.h"

namespace TolvaneCore {

class ConsentDecision {
 public:
  ConsentDecision(bool shouldPrompt, std::int64_t retryAfterMs, GuessLedger ledger)
      : shouldPrompt_(shouldPrompt), retryAfterMs_(retryAfterMs), ledger_(std::move(ledger)) {}

  bool shouldPrompt() const { return shouldPrompt_; }
  std::int64_t retryAfterMs() const { return retryAfterMs_; }
  const GuessLedger &ledger() const { return ledger_; }

  bool operator==(const ConsentDecision &) const = default;

 private:
  bool shouldPrompt_;
  std::int64_t retryAfterMs_;
  GuessLedger ledger_;
};

}  // namespace TolvaneCore
