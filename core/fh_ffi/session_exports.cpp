// The session family of exports: one machine behind an opaque handle, one input per export.
//
// Every export on a handle answers {"actions": [...], "ok": true, "state": {...}} or
// {"error": ..., "ok": false, "state": {...}}, the state taken after the input ran; only a null
// handle answers without a state. The family builds its answers itself and has no fault text: a
// fault inside (an allocation failure) answers null, which the wrapper treats as a broken contract,
// and never unwinds into the caller.
#include <cstdlib>
#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <variant>

#include "fh_ffi/respond.h"
#include "fh_ffi/session_json.h"
#include "fh_ffi/text.h"
#include "fh_session/session_state_machine.h"
#include "tolvane_core.h"

// The handle: the machine record and nothing more.
struct TolvaneSession {
  // Held by value, so the machine lives exactly as long as the handle, and successive calls on one
  // handle build on the same state.
  fh_session::SessionStateMachine machine;
};

namespace {

using Json = nlohmann::json;
using fh_ffi::CoreError;
using fh_session::SessionActions;
using fh_session::SessionStateMachine;

// What an export's body produced: the machine's actions, or the refusal of an argument.
using Step = std::variant<SessionActions, CoreError>;

// Runs one export's body on the machine and renders the reply. Takes the body as a template
// argument so that nothing can throw before the guard.
template <typename Body>
char *answer(TolvaneSession *session, Body &&body) noexcept {
  try {
    if (session == nullptr) {
      return fh_ffi::into_c_string(Json{{"error", "session handle is null"}, {"ok", false}});
    }
    // A body may return plain SessionActions or a Step; both convert here.
    Step step = body(session->machine);
    // Collected after the body has run, since it is the input that may record an error in the
    // machine.
    const auto input_error = session->machine.take_input_error();
    Json reply = Json::object();
    // The machine's own error comes before an argument refusal and before the actions. When it is
    // set, any actions the step returned are left out of the reply.
    if (input_error) {
      reply["error"] = std::string(fh_session::input::text(*input_error));
      reply["ok"] = false;
    } else if (auto *refusal = std::get_if<CoreError>(&step)) {
      reply["error"] = refusal->message;
      reply["ok"] = false;
    } else {
      Json actions = Json::array();
      // The actions keep the order in which the machine returned them.
      for (const auto &action : std::get<SessionActions>(step))
        actions.push_back(fh_ffi::session_action_object(action));
      reply["actions"] = std::move(actions);
      reply["ok"] = true;
    }
    // Added on all three branches, so a refused input also tells the caller where the session
    // stands. It has to follow the body to show the input's effect.
    reply["state"] = fh_ffi::session_state_object(session->machine.record());
    return fh_ffi::into_c_string(reply);
  } catch (...) {
    return nullptr;
  }
}

// Zero is false and any other value is true, so 2 and -1 both count as set.
bool flag(std::int32_t value) { return value != 0; }

// Runs `input` with the decoded text, or yields the decoding refusal.
template <typename T, typename Input>
Step with(fh_ffi::text::Read<T> read, Input &&input) {
  if (auto *refusal = fh_ffi::refusal_of(read)) return *refusal;
  return input(std::get<T>(std::move(read)));
}

// Shortens the common case of one mandatory text; the name is the argument name given to the
// reader.
Step required(const char *ptr, std::size_t len, std::string_view name,
              const std::function<SessionActions(const std::string &)> &input) {
  return with(fh_ffi::text::required_text(ptr, len, name), input);
}

}  // namespace

extern "C" {

// Creates the machine with its role and its three time settings, all in milliseconds. Any nonzero
// is_controller selects Controller, whereas tolvane_pake_new refuses values other than 0 and 1.
// The caller releases the handle with tolvane_session_free.
TolvaneSession *tolvane_session_new(int32_t is_controller, int64_t ice_restart_delay_ms, int64_t ice_failure_grace_ms,
                                    int64_t renew_interval_ms) {
  const auto role = flag(is_controller) ? fh_session::SessionRole::Controller : fh_session::SessionRole::Host;
  try {
    return new TolvaneSession{SessionStateMachine(role, ice_restart_delay_ms, ice_failure_grace_ms, renew_interval_ms)};
  } catch (...) {
    // Out of memory for a few hundred bytes: the caller is promised a handle and there is none
    // to give.
    std::abort();
  }
}

// Deleting null does nothing, so a null handle is accepted.
void tolvane_session_free(TolvaneSession *session) { delete session; }

// Feeds no input to the machine: the reply has an empty action list and the current state.
char *tolvane_session_state(TolvaneSession *session) {
  return answer(session, [](SessionStateMachine &) { return SessionActions{}; });
}

// Time comes in from the caller here, as in the other exports with now_ms; this layer reads no
// clock. The values should therefore come from one common time source.
char *tolvane_session_tick(TolvaneSession *session, int64_t now_ms) {
  return answer(session, [&](SessionStateMachine &m) { return m.tick(now_ms); });
}

// Reads the device id before the access code, so with both unreadable the device id is the one
// reported. The machine is called only when both were read.
char *tolvane_session_connect_requested(TolvaneSession *session, const char *device_id, size_t device_id_len,
                                        const char *access_code, size_t access_code_len, int32_t remember) {
  return answer(session, [&](SessionStateMachine &m) -> Step {
    auto device = fh_ffi::text::required_text(device_id, device_id_len, "device_id");
    if (auto *refusal = fh_ffi::refusal_of(device)) return *refusal;
    // The lambda borrows device by reference, which holds because required runs it before
    // returning.
    return required(access_code, access_code_len, "access_code", [&](const std::string &code) {
      return m.connect_requested(std::get<std::string>(device), code, flag(remember));
    });
  });
}

char *tolvane_session_connect_failed(TolvaneSession *session, const char *code, size_t code_len) {
  return answer(session, [&](SessionStateMachine &m) {
    return required(code, code_len, "code", [&](const std::string &text) { return m.connect_failed(text); });
  });
}

// The session id may be absent, and the machine then receives an empty optional instead of a
// refusal.
char *tolvane_session_signaling_authenticated(TolvaneSession *session, const char *active_session_id,
                                              size_t active_session_id_len) {
  return answer(session, [&](SessionStateMachine &m) {
    return with(fh_ffi::text::optional_text(active_session_id, active_session_id_len, "active_session_id"),
                [&](const std::optional<std::string> &id) { return m.signaling_authenticated(id); });
  });
}

char *tolvane_session_signaling_lost(TolvaneSession *session) {
  return answer(session, [](SessionStateMachine &m) { return m.signaling_lost(); });
}

// The four texts are gathered into one SessionGrant first, so the machine gets a complete grant or
// none.
char *tolvane_session_granted(TolvaneSession *session, const char *session_id, size_t session_id_len,
                              const char *session_token, size_t session_token_len, const char *host_device_id,
                              size_t host_device_id_len, const char *controller_device_id,
                              size_t controller_device_id_len, int64_t now_ms) {
  return answer(session, [&](SessionStateMachine &m) {
    return with(fh_ffi::session_grant(session_id, session_id_len, session_token, session_token_len, host_device_id,
                                      host_device_id_len, controller_device_id, controller_device_id_len),
                [&](const fh_session::SessionGrant &grant) { return m.session_granted(grant, now_ms); });
  });
}

char *tolvane_session_pake_succeeded(TolvaneSession *session, int64_t now_ms) {
  return answer(session, [&](SessionStateMachine &m) { return m.pake_succeeded(now_ms); });
}

// The prompt id is optional and is passed on as given; matching an answer to its prompt is left to
// the machine.
char *tolvane_session_consent_answered(TolvaneSession *session, int32_t allow, const char *prompt_id,
                                       size_t prompt_id_len, int64_t now_ms) {
  return answer(session, [&](SessionStateMachine &m) {
    return with(fh_ffi::text::optional_text(prompt_id, prompt_id_len, "prompt_id"),
                [&](const std::optional<std::string> &id) { return m.consent_answered(flag(allow), id, now_ms); });
  });
}

char *tolvane_session_ice_servers_arrived(TolvaneSession *session, const char *session_id, size_t session_id_len) {
  return answer(session, [&](SessionStateMachine &m) {
    return required(session_id, session_id_len, "session_id",
                    [&](const std::string &id) { return m.ice_servers_arrived(id); });
  });
}

char *tolvane_session_ice_state_changed(TolvaneSession *session, const char *ice_state, size_t ice_state_len,
                                        int64_t now_ms) {
  return answer(session, [&](SessionStateMachine &m) -> Step {
    auto read = fh_ffi::text::required_text(ice_state, ice_state_len, "ice_state");
    if (auto *refusal = fh_ffi::refusal_of(read)) return *refusal;
    const auto &name = std::get<std::string>(read);
    const auto state = fh_session::ice_link_state_from_text(name);
    // A name the conversion does not know is refused here with the name in the text, and the
    // machine's link state is not touched.
    if (!state) return CoreError{"unknown ice state " + name, {}};
    return m.ice_state_changed(*state, now_ms);
  });
}

// Shares its argument reader with the renewal export below, but passes on the actions the machine
// returns.
char *tolvane_session_resume_succeeded(TolvaneSession *session, const char *session_id, size_t session_id_len,
                                       const char *session_token, size_t session_token_len, int64_t now_ms) {
  return answer(session, [&](SessionStateMachine &m) {
    return with(fh_ffi::resume_ok(session_id, session_id_len, session_token, session_token_len),
                [&](const fh_session::ResumeOk &ok) { return m.resume_succeeded(ok, now_ms); });
  });
}

// The delay is handed over unchanged and in seconds, unlike the millisecond times elsewhere in
// this family.
char *tolvane_session_resume_failed(TolvaneSession *session, const char *code, size_t code_len,
                                    int32_t retry_after_sec) {
  return answer(session, [&](SessionStateMachine &m) {
    return required(code, code_len, "code",
                    [&](const std::string &text) { return m.resume_failed(text, retry_after_sec); });
  });
}

char *tolvane_session_renew_succeeded(TolvaneSession *session, const char *session_id, size_t session_id_len,
                                      const char *session_token, size_t session_token_len, int64_t now_ms) {
  return answer(session, [&](SessionStateMachine &m) {
    return with(fh_ffi::resume_ok(session_id, session_id_len, session_token, session_token_len),
                [&](const fh_session::ResumeOk &ok) {
                  m.renew_succeeded(ok, now_ms);
                  // A successful renewal gives the caller nothing to carry out, so the list is
                  // empty and the effect shows only in the state.
                  return SessionActions{};
                });
  });
}

char *tolvane_session_renew_failed(TolvaneSession *session, const char *code, size_t code_len) {
  return answer(session, [&](SessionStateMachine &m) {
    return required(code, code_len, "code", [&](const std::string &text) { return m.renew_failed(text); });
  });
}

// Takes the same single reason text as tolvane_session_user_ended but feeds a different machine
// input, so the two are not interchangeable.
char *tolvane_session_close_locally(TolvaneSession *session, const char *reason, size_t reason_len) {
  return answer(session, [&](SessionStateMachine &m) {
    return required(reason, reason_len, "reason", [&](const std::string &text) { return m.close_locally(text); });
  });
}

char *tolvane_session_user_ended(TolvaneSession *session, const char *reason, size_t reason_len) {
  return answer(session, [&](SessionStateMachine &m) {
    return required(reason, reason_len, "reason", [&](const std::string &text) { return m.user_ended(text); });
  });
}

// A setting, not an event: it answers no actions, and the reply's state is taken after the change.
char *tolvane_session_set_consent_required(TolvaneSession *session, int32_t required_flag) {
  return answer(session, [&](SessionStateMachine &m) {
    m.set_consent_required(flag(required_flag));
    return SessionActions{};
  });
}

char *tolvane_session_set_relay_only(TolvaneSession *session, int32_t relay_only) {
  return answer(session, [&](SessionStateMachine &m) {
    m.set_relay_only(flag(relay_only));
    return SessionActions{};
  });
}

// An absent code is a valid input and reaches the machine as an empty optional.
char *tolvane_session_set_remembered_access_code(TolvaneSession *session, const char *access_code,
                                                 size_t access_code_len) {
  return answer(session, [&](SessionStateMachine &m) {
    return with(fh_ffi::text::optional_text(access_code, access_code_len, "access_code"),
                [&](std::optional<std::string> code) {
                  // The lambda takes the code by value so that it can be moved on, which avoids
                  // leaving another copy of it here.
                  m.set_remembered_access_code(std::move(code));
                  return SessionActions{};
                });
  });
}

}  // extern "C"
