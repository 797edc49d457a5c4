// The ledger-key rule: which text names a controller in the book of guess counters.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace fh_identity::ledger {

// The one error of the rule.
struct LedgerKeyError {
  static constexpr std::string_view text = "a ledger key must be a P-256 device key";
};

// The canonical form of `pubkey` as a device public key (base64 of the uncompressed P-256
// SubjectPublicKeyInfo), or LedgerKeyError when the text is no P-256 device key.
std::variant<std::string, LedgerKeyError> controller_key(std::string_view pubkey);

}  // namespace fh_identity::ledger
