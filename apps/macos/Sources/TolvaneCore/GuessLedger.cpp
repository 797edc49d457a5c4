/*
 * Leaves each counter's format to GuessCounter's conversions; both are read before the assignment,
 * so a failed read changes nothing.
 */
#include "TolvaneCore/GuessLedger.h"

namespace TolvaneCore {

void to_json(nlohmann::json &json, const GuessLedger &ledger) {
  json = nlohmann::json{{"controller", ledger.controller}, {"host", ledger.host}};
}

void from_json(const nlohmann::json &json, GuessLedger &ledger) {
  ledger = GuessLedger(json.at("controller").get<GuessCounter>(), json.at("host").get<GuessCounter>());
}

}  // namespace TolvaneCore
