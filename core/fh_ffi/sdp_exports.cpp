// SDP authentication: tolvane_sdp_fingerprints, tolvane_sdp_without_candidates,
// tolvane_sdp_signing_message, tolvane_sdp_verify. No export reveals the SDP MAC key.
#include <array>

#include "fh_ffi/pake.h"
#include "fh_ffi/respond.h"
#include "fh_ffi/text.h"
#include "fh_identity/base64.h"
#include "fh_identity/sdp.h"
#include "tolvane_core.h"

using fh_ffi::CoreError;
using fh_ffi::Json;
using fh_ffi::Outcome;
namespace sdp = fh_identity::sdp;

namespace {

// Carries the SDP module's own wording to the caller and leaves the kind empty, so these refusals
// reply with just "error" and "ok".
CoreError refusal(sdp::SdpAuthError error) { return CoreError{std::string(sdp::text(error)), {}}; }

}  // namespace

// Needs no exchange handle, since it only extracts text from the SDP; the module answers the
// fingerprints as a single string, not as a JSON list.
extern "C" char *tolvane_sdp_fingerprints(const char *sdp_text, size_t sdp_len) {
  return fh_ffi::respond("sdp fingerprint extraction panicked", [&]() -> Outcome {
    auto text = fh_ffi::text::required_text(sdp_text, sdp_len, "sdp");
    if (auto *error = fh_ffi::refusal_of(text)) return *error;
    auto list = sdp::fingerprints(std::get<std::string>(text));
    if (auto *error = std::get_if<sdp::SdpAuthError>(&list)) return refusal(*error);
    return Json{{"fp", std::get<std::string>(list)}};
  });
}

// Like the fingerprint export, works on the text alone. The reply holds a new SDP text, and the
// caller's buffer is left unchanged.
extern "C" char *tolvane_sdp_without_candidates(const char *sdp_text, size_t sdp_len) {
  return fh_ffi::respond("sdp candidate stripping panicked", [&]() -> Outcome {
    auto text = fh_ffi::text::required_text(sdp_text, sdp_len, "sdp");
    if (auto *error = fh_ffi::refusal_of(text)) return *error;
    auto stripped = sdp::without_candidates(std::get<std::string>(text));
    if (auto *error = std::get_if<sdp::SdpAuthError>(&stripped)) return refusal(*error);
    return Json{{"sdp", std::get<std::string>(stripped)}};
  });
}

// Produces what the sending side needs to authenticate an SDP: the fingerprints, the MAC and the
// message to sign. The signature itself is not made here.
extern "C" char *tolvane_sdp_signing_message(const TolvanePake *pake, const char *session_id, size_t session_id_len,
                                             const char *sdp_type, size_t sdp_type_len, const char *sdp_text,
                                             size_t sdp_len) {
  return fh_ffi::respond("sdp signing-message construction panicked", [&]() -> Outcome {
    // The exchange's key is taken before any text argument is read.
    auto key = fh_ffi::pake::sdp_mac_key(pake);
    // A null handle or an unfinished exchange is therefore reported even when the text arguments
    // are bad as well.
    if (auto *error = std::get_if<CoreError>(&key)) return *error;
    auto session = fh_ffi::text::required_text(session_id, session_id_len, "session_id");
    if (auto *error = fh_ffi::refusal_of(session)) return *error;
    auto type = fh_ffi::text::required_text(sdp_type, sdp_type_len, "sdp_type");
    if (auto *error = fh_ffi::refusal_of(type)) return *error;
    auto text = fh_ffi::text::required_text(sdp_text, sdp_len, "sdp");
    if (auto *error = fh_ffi::refusal_of(text)) return *error;

    // Key, session, type and SDP go in together, so one call yields all three reply members from
    // the same input.
    auto signable = sdp::signable(std::get<fh_identity::Key32>(key), std::get<std::string>(session),
                                  std::get<std::string>(type), std::get<std::string>(text));
    if (auto *error = std::get_if<sdp::SdpAuthError>(&signable)) return refusal(*error);
    const auto &result = std::get<sdp::Signable>(signable);
    // The message is raw bytes and must be encoded for JSON, while the fingerprints and the MAC
    // are already text.
    return Json{{"fp", result.fingerprints},
                {"mac", result.mac_base64},
                {"message", fh_identity::base64::encode(result.message)}};
  });
}

// Checks a received SDP and its signature record against the exchange's key and the public key the
// caller expects.
extern "C" char *tolvane_sdp_verify(const TolvanePake *pake, const char *session_id, size_t session_id_len,
                                    const char *sdp_type, size_t sdp_type_len, const char *sdp_text, size_t sdp_len,
                                    const char *fp, size_t fp_len, const char *pubkey, size_t pubkey_len,
                                    const char *sig, size_t sig_len, const char *mac, size_t mac_len,
                                    const char *expected_pubkey, size_t expected_pubkey_len) {
  return fh_ffi::respond("sdp verification panicked", [&]() -> Outcome {
    // Taken before the arguments, in the same order as the signing export, so both refuse an
    // unfinished exchange with the same text.
    auto key = fh_ffi::pake::sdp_mac_key(pake);
    if (auto *error = std::get_if<CoreError>(&key)) return *error;

    struct Argument {
      const char *ptr;
      size_t len;
      const char *name;
    };
    // The order here fixes two things: which bad argument is reported first, and the index of each
    // text below. A new entry needs both array sizes raised and should go at the end, or the later
    // indices shift.
    const std::array<Argument, 8> arguments = {{{session_id, session_id_len, "session_id"},
                                                {sdp_type, sdp_type_len, "sdp_type"},
                                                {sdp_text, sdp_len, "sdp"},
                                                {fp, fp_len, "fp"},
                                                {pubkey, pubkey_len, "pubkey"},
                                                {sig, sig_len, "sig"},
                                                {mac, mac_len, "mac"},
                                                {expected_pubkey, expected_pubkey_len, "expected_pubkey"}}};
    std::array<std::string, 8> texts;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      auto read = fh_ffi::text::required_text(arguments[i].ptr, arguments[i].len, arguments[i].name);
      // Stops at the first refusal, so verification runs only when all eight texts were read.
      if (auto *error = fh_ffi::refusal_of(read)) return *error;
      texts[i] = std::move(std::get<std::string>(read));
    }

    // Indices 3 to 6 are fp, pubkey, sig and mac. All are strings, so a swapped index would still
    // compile and put a value in the wrong field.
    const sdp::SignatureRecord record{texts[3], texts[4], texts[5], texts[6]};
    // Indices 0 to 2 are the session, type and SDP text. The key the record came with is texts[4],
    // and the caller's expected key is texts[7]; they are passed separately so that the two can be
    // compared.
    auto verified = sdp::verify(std::get<fh_identity::Key32>(key), texts[0], texts[1], texts[2], record, texts[7]);
    if (auto *error = std::get_if<sdp::SdpAuthError>(&verified)) return refusal(*error);
    // There is no "verified": false reply: a failed check has already returned as a refusal with
    // "ok": false.
    return Json{{"verified", true}};
  });
}
