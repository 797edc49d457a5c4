// The guess policy's answer: whether an exchange may run, how long to wait when not, and the
// ledger to store. retryAfterMs is 0 whenever isAllowed is true. A read-only value.
#pragma once

#include <cstdint>

#include "TolvaneCore/GuessLedger.h"

namespace TolvaneCore {

class GuessDecision {
 public:
  GuessDecision(bool isAllowed, std::int64_t retryAfterMs, GuessLedger ledger)
      : isAllowed_(isAllowed), retryAfterMs_(retryAfterMs), ledger_(std::move(ledger)) {}

  bool isAllowed() const { return isAllowed_; }
  std::int64_t retryAfterMs() const { return retryAfterMs_; }
  // The wait in seconds.
  double retryAfter() const { return static_cast<double>(retryAfterMs_) / 1000.0; }
  const GuessLedger &ledger() const { return ledger_; }

  bool operator==(const GuessDecision &) const = default;

 private:
  bool isAllowed_;
  std::int64_t retryAfterMs_;
  GuessLedger ledger_;
};

}  // namespace TolvaneCore
