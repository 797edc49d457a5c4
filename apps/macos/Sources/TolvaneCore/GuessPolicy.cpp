/*
 * The three operations differ only in the export they name; decide runs it through
 * LedgerRuling::ask and repacks the ruling as a decision. No state is kept between calls, so a
 * charge counts later only if the caller passes the returned ledger back in.
 */
#include "TolvaneCore/GuessPolicy.h"

#include "TolvaneCore/LedgerRuling.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

GuessDecision decide(LedgerRuling::Export rule, const GuessLedger &ledger, CoreDate now) {
  LedgerRuling ruling = LedgerRuling::ask(rule, "allowed", ledger, now);
  return GuessDecision(ruling.verdict, ruling.retryAfterMs, std::move(ruling.ledger));
}

}  // namespace

GuessDecision GuessPolicy::admit(const GuessLedger &ledger, CoreDate now) {
  return decide(tolvane_pake_guess_admit, ledger, now);
}

GuessDecision GuessPolicy::replySent(const GuessLedger &ledger, CoreDate now) {
  return decide(tolvane_pake_guess_reply_sent, ledger, now);
}

GuessDecision GuessPolicy::confirmed(const GuessLedger &ledger, CoreDate now) {
  return decide(tolvane_pake_guess_confirmed, ledger, now);
}

}  // namespace TolvaneCore
