/*
 * Sends the whole book to the core as one JSON object, with the time in milliseconds, and returns
 * the map found under "counters" in the reply; the book passed in is not modified.
 */
#include "TolvaneCore/GuessLedgerBook.h"

#include "TolvaneCore/CoreBoundary.h"
#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

struct Pruned {
  GuessLedgerBook::Counters counters;
};

void from_json(const nlohmann::json &json, Pruned &pruned) { json.at("counters").get_to(pruned.counters); }

}  // namespace

GuessLedgerBook::Counters GuessLedgerBook::pruned(const Counters &counters, CoreDate now) {
  const std::int64_t nowMs = coreMilliseconds(now);
  return CoreBoundary::callWithJSON<Pruned>(
             counters,
             [&](const CoreBytes &argument) { return tolvane_ledger_prune(argument.chars(), argument.size(), nowMs); })
      .counters;
}

}  // namespace TolvaneCore
