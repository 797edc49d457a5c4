#include "TolvaneCore/ConsentPolicy.h"

#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct Result {
  bool prompt = false;
  std::int64_t retryAfterMs = 0;
  GuessLedger ledger;
};

void from_json(const nlohmann::json &json, Result &result) {
  json.at("prompt").get_to(result.prompt);
  json.at("retryAfterMs").get_to(result.retryAfterMs);
  json.at("ledger").get_to(result.ledger);
}

using ConsentExport = char *(*)(const char *, size_t, int64_t);

ConsentDecision decide(ConsentExport call, const GuessLedger &ledger, CoreDate now) {
  const std::int64_t nowMs = coreMilliseconds(now);
  auto result = CoreBoundary::callWithJSON<Result>(
      ledger, [&](const CoreBytes &argument) { return call(argument.chars(), argument.size(), nowMs); });
  return ConsentDecision(result.prompt, result.retryAfterMs, std::move(result.ledger));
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
