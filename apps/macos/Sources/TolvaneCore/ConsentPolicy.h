// How often the host may show the consent prompt, over the core's consent exports.
//
// For a controller that passed the exchange while consent is required, session coordination asks
// admit and ends the session as declined without showing anything when the answer is not to
// prompt (or the call fails); it records prompted when the prompt is shown and allowed when the
// user allows, and stores both counters of the returned ledger. Pure; any thread. Every failure
// raises TolvaneCoreError and returns no decision.
#pragma once

#include "TolvaneCore/ConsentDecision.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/GuessLedger.h"

namespace TolvaneCore {

class ConsentPolicy {
 public:
  ConsentPolicy() = delete;

  // Prompt unless this controller has two recent declines or the host three recent prompts.
  static ConsentDecision admit(const GuessLedger &ledger, CoreDate now);
  // Records a shown prompt (a provisional decline of the controller), then judges the result.
  static ConsentDecision prompted(const GuessLedger &ledger, CoreDate now);
  // Clears the controller's declines and gives the host's newest prompt back, then judges.
  static ConsentDecision allowed(const GuessLedger &ledger, CoreDate now);
};

}  // namespace TolvaneCore
