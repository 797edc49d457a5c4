#include "fh_identity/ledger_key.h"

namespace fh_identity::ledger {

// Placeholder until device-key canonicalisation lands: refuses every key.
std::variant<std::string, LedgerKeyError> controller_key(std::string_view) { return LedgerKeyError{}; }

}  // namespace fh_identity::ledger
