// How fast anybody may guess this host's access code, over the core's guess exports.
//
// Session coordination asks admit before an exchange and again before answering step 1, charges
// the answered step with replySent, and records confirmed when the exchange completes; after
// replySent and confirmed it stores both counters of the decision's ledger. Pure (the time comes in
// as an argument); any thread. Every failure of the call raises TolvaneCoreError and returns no
// decision, so the caller stores nothing.
#pragma once

#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/GuessDecision.h"
#include "TolvaneCore/GuessLedger.h"

namespace TolvaneCore {

class GuessPolicy {
 public:
  GuessPolicy() = delete;

  // Allowed unless the controller is locked out or the host's hourly budget is spent; the ledger
  // comes back as it went in.
  static GuessDecision admit(const GuessLedger &ledger, CoreDate now);
  // Charges one failed guess to the controller and the host, then judges the result.
  static GuessDecision replySent(const GuessLedger &ledger, CoreDate now);
  // Clears the controller's run and gives the host's newest failure back, then judges the result.
  static GuessDecision confirmed(const GuessLedger &ledger, CoreDate now);
};

}  // namespace TolvaneCore
