// Device public keys and signing messages: tolvane_pubkey_canonical, tolvane_pubkey_fingerprint,
// tolvane_signing_message.
#include "fh_ffi/respond.h"
#include "fh_identity/base64.h"
#include "fh_identity/ledger_key.h"
#include "fh_identity/signing.h"
#include "tolvane_core.h"

using fh_ffi::CoreError;
using fh_ffi::Json;
using fh_ffi::Outcome;
namespace signing = fh_identity::signing;

// Answers the canonical spelling of a device key and whether the given text already had it.
extern "C" char *tolvane_pubkey_canonical(const char *pubkey, size_t pubkey_len) {
  return fh_ffi::respond("device key canonicalisation panicked", [&]() -> Outcome {
    auto text = fh_ffi::text::required_text(pubkey, pubkey_len, "pubkey");
    if (auto *refusal = fh_ffi::refusal_of(text)) return *refusal;
    const auto &given = std::get<std::string>(text);
    // The canonical form is reached through the ledger's key rule, hence its refusal text.
    auto key = fh_identity::ledger::controller_key(given);
    if (std::holds_alternative<fh_identity::ledger::LedgerKeyError>(key)) {
      return CoreError{std::string(fh_identity::ledger::LedgerKeyError::text), {}};
    }
    const auto &canonical = std::get<std::string>(key);
    // A plain string comparison: a key the rule accepts but spells differently gives "canonical":
    // false together with the spelling to use, and is not an error.
    return Json{{"canonical", canonical == given}, {"key", canonical}};
  });
}

// Passes the text to the signing module as given, without the canonicalisation step above; a key
// that module rejects is answered with the text of its VerifyError.
extern "C" char *tolvane_pubkey_fingerprint(const char *pubkey, size_t pubkey_len) {
  return fh_ffi::respond("device key fingerprint panicked", [&]() -> Outcome {
    auto text = fh_ffi::text::required_text(pubkey, pubkey_len, "pubkey");
    if (auto *refusal = fh_ffi::refusal_of(text)) return *refusal;
    auto fingerprint = signing::public_key_fingerprint(std::get<std::string>(text));
    if (auto *error = std::get_if<signing::VerifyError>(&fingerprint)) {
      return CoreError{std::string(signing::text(*error)), {}};
    }
    return Json{{"fingerprint", std::get<std::string>(fingerprint)}};
  });
}

// Builds the bytes to be signed for a purpose code and a raw payload. The purpose is settled
// before the payload is read, so when both are bad the caller sees the purpose error.
extern "C" char *tolvane_signing_message(int32_t purpose, const uint8_t *payload, size_t payload_len) {
  return fh_ffi::respond("signing-message construction panicked", [&]() -> Outcome {
    auto chosen = signing::purpose_from_code(purpose);
    if (auto *error = std::get_if<signing::SigningError>(&chosen)) return CoreError{error->message, {}};
    // A valid purpose is still refused when it is Sdp. That message depends on the MAC key of a
    // completed exchange, which this export has no handle to obtain, so callers must go through
    // the SDP export.
    if (std::get<signing::SigningPurpose>(chosen) == signing::SigningPurpose::Sdp) {
      return CoreError{"an sdp message is built only by tolvane_sdp_signing_message", {}};
    }
    auto bytes = fh_ffi::text::bytes(payload, payload_len, "payload");
    if (auto *refusal = fh_ffi::refusal_of(bytes)) return *refusal;
    auto message =
        signing::signing_message(std::get<signing::SigningPurpose>(chosen), std::get<std::vector<std::uint8_t>>(bytes));
    if (auto *error = std::get_if<signing::SigningError>(&message)) return CoreError{error->message, {}};
    // The message is a byte vector, and a JSON string must be valid UTF-8, so it travels as
    // base64.
    return Json{{"message", fh_identity::base64::encode(std::get<std::vector<std::uint8_t>>(message))}};
  });
}
