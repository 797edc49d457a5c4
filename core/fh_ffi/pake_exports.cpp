// The access-code exchange: tolvane_pake_new, tolvane_pake_step, tolvane_pake_free.
#include <sodium.h>

#include "fh_ffi/pake.h"
#include "fh_ffi/respond.h"
#include "fh_ffi/text.h"
#include "tolvane_core.h"

using fh_ffi::CoreError;
using fh_ffi::Json;
using fh_ffi::Outcome;
namespace pake = fh_identity::pake;

namespace fh_ffi::pake {

// Hands the SDP exports a copy of the exchange's MAC key, so that they need no other access to the
// exchange. The null test must come first because the next line dereferences the handle. Whatever
// the exchange answers instead of a key becomes the one refusal at the end.
std::variant<fh_identity::Key32, CoreError> sdp_mac_key(const TolvanePake *handle) {
  if (handle == nullptr) return CoreError{"an sdp needs the pake handle of its session", {}};
  auto key = handle->exchange->sdp_mac_key();
  if (auto *mac_key = std::get_if<fh_identity::Key32>(&key)) return *mac_key;
  return CoreError{"an sdp is refused until the access-code exchange completes", {}};
}

}  // namespace fh_ffi::pake

// Reads the four texts, creates the exchange and wraps it in a handle that the caller owns and
// releases with tolvane_pake_free.
extern "C" TolvanePake *tolvane_pake_new(int32_t is_controller, const char *access_code, size_t access_code_len,
                                         const char *device_id, size_t device_id_len, const char *session_id,
                                         size_t session_id_len, const char *own_pubkey, size_t own_pubkey_len) {
  // Any refusal or fault answers null, without a reason.
  try {
    // Accepts exactly 0 or 1, so a value such as 2 gives null instead of counting as controller.
    if (is_controller != 0 && is_controller != 1) return nullptr;
    auto code = fh_ffi::text::required_text(access_code, access_code_len, "access_code");
    auto device = fh_ffi::text::required_text(device_id, device_id_len, "device_id");
    auto session = fh_ffi::text::required_text(session_id, session_id_len, "session_id");
    auto own_key = fh_ffi::text::required_text(own_pubkey, own_pubkey_len, "own_pubkey");
    auto *code_text = std::get_if<std::string>(&code);
    const bool readable = code_text && std::holds_alternative<std::string>(device) &&
                          std::holds_alternative<std::string>(session) && std::holds_alternative<std::string>(own_key);
    // Starts out as an error, so when an argument was refused the code skips creation, still
    // reaches the wipe below and then returns null.
    std::variant<std::unique_ptr<pake::PakeExchange>, pake::PakeError> created = pake::PakeError{};
    if (readable) {
      created = pake::PakeExchange::create(is_controller == 1 ? pake::Role::Controller : pake::Role::Host, *code_text,
                                           std::get<std::string>(device), std::get<std::string>(session),
                                           std::get<std::string>(own_key));
    }
    // Overwrites this function's own copy of the access code, which is no longer needed once
    // create has returned. It must stay ahead of the returns below, and it also runs when another
    // argument was refused or create answered an error.
    if (code_text) sodium_memzero(code_text->data(), code_text->size());
    auto *exchange = std::get_if<std::unique_ptr<pake::PakeExchange>>(&created);
    if (exchange == nullptr) return nullptr;
    return new TolvanePake{std::move(*exchange)};
  } catch (...) {
    return nullptr;
  }
}

// Advances the exchange by one message. Until exchange.step is called the exchange is untouched,
// so a bad argument or an undecodable payload leaves its state as it was.
extern "C" char *tolvane_pake_step(TolvanePake *handle, int32_t step, const char *payload_base64,
                                   size_t payload_base64_len) {
  return fh_ffi::respond("the pake exchange panicked", [&]() -> Outcome {
    if (handle == nullptr) return CoreError{"pake handle is null", {}};
    auto payload = fh_ffi::text::optional_text(payload_base64, payload_base64_len, "payload_base64");
    if (auto *refusal = fh_ffi::refusal_of(payload)) return *refusal;
    const auto &text = std::get<std::optional<std::string>>(payload);
    // The step number and the payload must agree. Step 0 without a payload is the opening call,
    // and steps 1 to 3 need one: step 0 with a payload fails here, step 2 without one fails on the
    // next check.
    if (text && (step < 1 || step > 3)) return CoreError{"pake step must be an integer from 1 to 3", {}};
    if (!text && step != 0) return CoreError{"a step above zero must carry a payload", {}};

    std::optional<pake::PakeMessage> message;
    if (text) {
      auto decoded = pake::PakeMessage::from_base64(step, *text);
      if (auto *error = std::get_if<pake::PakeError>(&decoded)) return CoreError{error->message, {}};
      message = std::move(std::get<pake::PakeMessage>(decoded));
    }

    auto &exchange = *handle->exchange;
    auto result = exchange.step(message);
    if (auto *error = std::get_if<pake::PakeError>(&result)) {
      // Only an authentication failure carries a kind, which lets the caller tell it from other
      // refusals without comparing message texts.
      return CoreError{error->message,
                       error->authentication ? std::optional<std::string>(fh_ffi::kAuthenticationKind) : std::nullopt};
    }
    const auto &outgoing = std::get<std::optional<pake::PakeMessage>>(result);
    Json reply = Json::object();
    // Read after the step has run, so it reports the state this message led to.
    reply["complete"] = exchange.state() == pake::State::Complete;
    // The member is present even when there is nothing to send; it is then null.
    reply["outgoing"] = outgoing ? Json{{"payload", outgoing->to_base64()}, {"step", outgoing->step}} : Json(nullptr);
    reply["peerPubkey"] = exchange.peer_public_key_base64();
    return reply;
  });
}

extern "C" void tolvane_pake_free(TolvanePake *handle) { delete handle; }
