/*
 * Puts the consent questions to the core, each entry point choosing an export and one helper
 * turning the ruling into a decision. No state stays here, so the next call must be given the
 * returned ledger.
 */
#include "TolvaneCore/ConsentPolicy.h"

#include "TolvaneCore/LedgerRuling.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

ConsentDecision decide(LedgerRuling::Export rule, const GuessLedger &ledger, CoreDate now) {
  LedgerRuling ruling = LedgerRuling::ask(rule, "prompt", ledger, now);
  // The ledger is moved out because the local ruling ends here.
  return ConsentDecision(ruling.verdict, ruling.retryAfterMs, std::move(ruling.ledger));
}

}  // namespace

ConsentDecision ConsentPolicy::admit(const GuessLedger &ledger, CoreDate now) {
  return decide(tolvane_consent_admit, ledger, now);
}

ConsentDecision ConsentPolicy::prompted(const GuessLedger &ledger, CoreDate now) {
  return decide(tolvane_consent_prompted, ledger, now);
}

ConsentDecision ConsentPolicy::allowed(const GuessLedger &ledger, CoreDate now) {
  return decide(tolvane_consent_allowed, ledger, now);
}

}  // namespace TolvaneCore
