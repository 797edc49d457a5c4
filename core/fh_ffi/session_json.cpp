/*
 * Builds JSON values from session records and actions, and gathers grouped text arguments into
 * session structs. The two directions are independent: session_state_object and
 * session_action_object write, while resume_ok and session_grant read. Both readers go through
 * required_texts, which checks each (pointer, length) pair with text::required_text, so a caller
 * gets either a complete struct or one refusal. No state is kept between calls.
 */
#include "fh_ffi/session_json.h"

#include <type_traits>

namespace fh_ffi {
namespace {

using Json = nlohmann::json;
namespace action = fh_session::action;

// Tests presence, not the value: an optional holding "" or 0 is written as "" or 0, and just a
// missing one becomes null. Both branches are spelled as Json so that the conditional has one
// type.
template <typename T>
Json or_null(const std::optional<T> &value) {
  return value ? Json(*value) : Json(nullptr);
}

// Copies the characters into an owned string, so the JSON does not depend on how long the viewed
// text lives.
Json view(std::string_view text) { return Json(std::string(text)); }

// Reads the required texts in order; the first refusal wins.
template <std::size_t N>
std::variant<std::array<std::string, N>, CoreError> required_texts(
    const std::array<std::tuple<const char *, std::size_t, std::string_view>, N> &arguments) {
  std::array<std::string, N> values;
  for (std::size_t i = 0; i < N; ++i) {
    auto read = text::required_text(std::get<0>(arguments[i]), std::get<1>(arguments[i]), std::get<2>(arguments[i]));
    // Returning here leaves later arguments unread: if the second and third of four are faulty,
    // the second one's refusal is the answer and the texts already read are dropped.
    if (auto *refusal = std::get_if<CoreError>(&read)) return *refusal;
    values[i] = std::move(std::get<std::string>(read));
  }
  return values;
}

}  // namespace

Json session_state_object(const fh_session::SessionRecord &record) {
  // The reason is written in the Closed phase alone; in any other phase closedReason is null,
  // whatever the record still holds.
  const bool closed = record.phase.is(fh_session::SessionPhase::Kind::Closed);
  // The list becomes a JSON object because each entry is a pair starting with a string. "phase"
  // carries the kind without its reason, and "isOfferer" is derived from the role, so it cannot
  // disagree with "role".
  return Json{
      {"role", view(fh_session::text(record.role))},
      {"phase", view(fh_session::text(record.phase.kind))},
      {"closedReason", closed ? Json(record.phase.reason) : Json(nullptr)},
      {"hasSession", record.has_session()},
      {"signalingUp", record.signalingUp},
      {"resumeInFlight", record.resumeInFlight},
      {"relayOnly", record.relayOnly},
      {"isOfferer", record.role == fh_session::SessionRole::Controller},
      {"iceState", view(fh_session::text(record.iceState))},
      {"sessionId", or_null(record.sessionId)},
      {"sessionToken", or_null(record.sessionToken)},
      {"peerDeviceId", or_null(record.peerDeviceId)},
      {"rememberedAccessCode", or_null(record.rememberedAccessCode)},
      {"serverAdvertisedSessionId", or_null(record.serverAdvertisedSessionId)},
      {"consentRequired", record.consentRequired},
      {"consentExpiresAtMs", or_null(record.consentExpiresAt)},
      {"consentPromptId", or_null(record.consentPromptId)},
      {"peerStarted", record.peerStarted},
  };
}

// Writes the action's name first, then lets the visitor add the fields of the alternative held. An
// action type with no branch below still compiles and yields just {"action": name}, so a new
// action that carries data needs its own branch here.
Json session_action_object(const fh_session::SessionAction &any) {
  Json object{{"action", view(fh_session::action_name(any))}};
  std::visit(
      [&object](const auto &a) {
        using A = std::decay_t<decltype(a)>;
        // The branches must be `if constexpr`: the lambda is instantiated once per action type,
        // and a plain `if` would fail to compile where a type lacks the member named.
        if constexpr (std::is_same_v<A, action::SendConnectReq>) {
          object["deviceId"] = a.deviceId;
          object["accessCode"] = a.accessCode;
        } else if constexpr (std::is_same_v<A, action::SendResume> || std::is_same_v<A, action::SendRenew>) {
          object["sessionId"] = a.sessionId;
          object["sessionToken"] = a.sessionToken;
        } else if constexpr (std::is_same_v<A, action::ScheduleResume>) {
          object["afterSec"] = a.afterSec;
        } else if constexpr (std::is_same_v<A, action::StartPeerConnection>) {
          object["offerer"] = a.offerer;
        } else if constexpr (std::is_same_v<A, action::RestartIce>) {
          object["relayOnly"] = a.relayOnly;
        } else if constexpr (std::is_same_v<A, action::PromptForAccessCode>) {
          object["reason"] = a.reason;
        } else if constexpr (std::is_same_v<A, action::SendBye>) {
          object["sessionId"] = a.sessionId;
          object["reason"] = a.reason;
        } else if constexpr (std::is_same_v<A, action::PromptForConsent>) {
          object["expiresAtMs"] = a.expiresAtMs;
          object["promptId"] = a.promptId;
          object["replacesPrevious"] = a.replacesPrevious;
        } else if constexpr (std::is_same_v<A, action::DismissConsentPrompt>) {
          object["outcome"] = view(fh_session::text(a.outcome));
        }
      },
      any);
  return object;
}

text::Read<fh_session::ResumeOk> resume_ok(const char *session_id, std::size_t session_id_len,
                                           const char *session_token, std::size_t session_token_len) {
  auto read = required_texts<2>(
      {{{session_id, session_id_len, "session_id"}, {session_token, session_token_len, "session_token"}}});
  if (auto *refusal = std::get_if<CoreError>(&read)) return *refusal;
  // Index 0 of the variant is the array of texts; the names bind by position, so they must follow
  // the order of the list passed to required_texts.
  auto &[id, token] = std::get<0>(read);
  return fh_session::ResumeOk{std::move(id), std::move(token)};
}

text::Read<fh_session::SessionGrant> session_grant(const char *session_id, std::size_t session_id_len,
                                                   const char *session_token, std::size_t session_token_len,
                                                   const char *host_device_id, std::size_t host_device_id_len,
                                                   const char *controller_device_id,
                                                   std::size_t controller_device_id_len) {
  // The argument order here fixes three things: which refusal is reported first, how the names
  // bind below and how SessionGrant is filled. Since all four texts have the same type, swapping
  // two of them would not be caught by the compiler.
  auto read = required_texts<4>({{{session_id, session_id_len, "session_id"},
                                  {session_token, session_token_len, "session_token"},
                                  {host_device_id, host_device_id_len, "host_device_id"},
                                  {controller_device_id, controller_device_id_len, "controller_device_id"}}});
  if (auto *refusal = std::get_if<CoreError>(&read)) return *refusal;
  auto &[id, token, host, controller] = std::get<0>(read);
  return fh_session::SessionGrant{std::move(id), std::move(token), std::move(host), std::move(controller)};
}

}  // namespace fh_ffi
