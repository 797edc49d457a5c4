/*
 * Maps accepted spellings of a device public key to one canonical text, under which its counter is
 * filed.
 */
#include "fh_identity/ledger_key.h"

#include "fh_identity/signing.h"

namespace fh_identity::ledger {

std::variant<std::string, LedgerKeyError> controller_key(std::string_view pubkey) {
  auto canonical = signing::canonical_public_key(pubkey);
  if (auto *key = std::get_if<std::string>(&canonical)) return std::move(*key);
  return LedgerKeyError{};
}

}  // namespace fh_identity::ledger
