// Feeds arbitrary ledger and book texts to the guess, consent and pruning exports at an arbitrary
// time. The first byte picks the export, the next eight the time. Beyond "no crash", every
// accepted answer must be stable: the ledger a decision returns reads back unchanged through
// admit, and pruning a pruned book changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "tolvane_core.h"

namespace {

using Export = char *(*)(const char *, size_t, int64_t);

constexpr Export kLedgerExports[] = {tolvane_pake_guess_admit,     tolvane_pake_guess_reply_sent,
                                     tolvane_pake_guess_confirmed, tolvane_consent_admit,
                                     tolvane_consent_prompted,     tolvane_consent_allowed};

nlohmann::json call(Export fn, const std::string &text, std::int64_t now) {
  char *raw = fn(text.data(), text.size(), now);
  if (raw == nullptr) std::abort();
  auto reply = nlohmann::json::parse(raw, nullptr, false);
  tolvane_string_free(raw);
  if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) std::abort();
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 9) return 0;
  const std::size_t choice = data[0] % (std::size(kLedgerExports) + 1);
  std::int64_t now = 0;
  std::memcpy(&now, data + 1, sizeof now);
  const std::string text(reinterpret_cast<const char *>(data + 9), size - 9);

  if (choice == std::size(kLedgerExports)) {
    const auto reply = call(tolvane_ledger_prune, text, now);
    if (!reply["ok"].get<bool>()) return 0;
    const auto again = call(tolvane_ledger_prune, reply["counters"].dump(), now);
    if (again != reply) std::abort();
    return 0;
  }
  const auto reply = call(kLedgerExports[choice], text, now);
  if (!reply["ok"].get<bool>()) return 0;
  const Export admit = choice < 3 ? tolvane_pake_guess_admit : tolvane_consent_admit;
  const auto judged = call(admit, reply["ledger"].dump(), now);
  if (judged != reply) std::abort();
  return 0;
}
