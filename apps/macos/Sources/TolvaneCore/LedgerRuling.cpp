/*
 * Makes one core call and reads the reply in two stages: callWithJSON deals with refusals and bad
 * JSON, then ask picks out the members, because the verdict's key is known only at run time.
 */
#include "TolvaneCore/LedgerRuling.h"

#include <string>

#include "TolvaneCore/CoreBoundary.h"

namespace TolvaneCore {

LedgerRuling LedgerRuling::ask(Export rule, const char *verdictKey, const GuessLedger &ledger, CoreDate now) {
  const std::int64_t nowMs = coreMilliseconds(now);
  const auto reply = CoreBoundary::callWithJSON<nlohmann::json>(
      ledger, [&](const CoreBytes &argument) { return rule(argument.chars(), argument.size(), nowMs); });
  // These reads happen after call() has returned, so its error translation no longer covers them
  // and is repeated here.
  try {
    LedgerRuling ruling;
    reply.at(verdictKey).get_to(ruling.verdict);
    reply.at("retryAfterMs").get_to(ruling.retryAfterMs);
    reply.at("ledger").get_to(ruling.ledger);
    return ruling;
  } catch (const TolvaneCoreError &) {
    throw;
  } catch (const std::exception &error) {
    throw TolvaneCoreError(std::string(CoreBoundary::kUndecodable) + error.what());
  }
}

}  // namespace TolvaneCore
