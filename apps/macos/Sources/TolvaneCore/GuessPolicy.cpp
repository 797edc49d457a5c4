#include "TolvaneCore/GuessPolicy.h"

#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct Result {
  bool allowed = false;
  std::int64_t retryAfterMs = 0;
  GuessLedger ledger;
};

void from_json(const nlohmann::json &json, Result &result) {
  json.at("allowed").get_to(result.allowed);
  json.at("retryAfterMs").get_to(result.retryAfterMs);
  json.at("ledger").get_to(result.ledger);
}

using GuessExport = char *(*)(const char *, size_t, int64_t);

GuessDecision decide(GuessExport call, const GuessLedger &ledger, CoreDate now) {
  const std::int64_t nowMs = coreMilliseconds(now);
  auto result = CoreBoundary::callWithJSON<Result>(
      ledger, [&](const CoreBytes &argument) { return call(argument.chars(), argument.size(), nowMs); });
  return GuessDecision(result.allowed, result.retryAfterMs, std::move(result.ledger));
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
