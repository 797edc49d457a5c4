// Placeholder session family until the state machine lands: a real handle, refusals otherwise.
#include <new>
#include <nlohmann/json.hpp>

#include "fh_ffi/respond.h"
#include "tolvane_core.h"

struct TolvaneSession {
  bool is_controller = false;
};

namespace {
char *not_yet() {
  nlohmann::json reply = {{"actions", nlohmann::json::array()},
                          {"error", "not available in this build"},
                          {"ok", false},
                          {"state", nlohmann::json::object()}};
  return fh_ffi::into_c_string(reply);
}
}  // namespace

extern "C" {
TolvaneSession *tolvane_session_new(int32_t is_controller, int64_t, int64_t, int64_t) {
  static TolvaneSession fallback;  // never null, even when allocation fails
  auto *session = new (std::nothrow) TolvaneSession{is_controller != 0};
  return session != nullptr ? session : &fallback;
}
void tolvane_session_free(TolvaneSession *session) { delete session; }
char *tolvane_session_state(TolvaneSession *) { return not_yet(); }
char *tolvane_session_tick(TolvaneSession *, int64_t) { return not_yet(); }
char *tolvane_session_connect_requested(TolvaneSession *, const char *, size_t, const char *, size_t, int32_t) {
  return not_yet();
}
char *tolvane_session_connect_failed(TolvaneSession *, const char *, size_t) { return not_yet(); }
char *tolvane_session_signaling_authenticated(TolvaneSession *, const char *, size_t) { return not_yet(); }
char *tolvane_session_signaling_lost(TolvaneSession *) { return not_yet(); }
char *tolvane_session_granted(TolvaneSession *, const char *, size_t, const char *, size_t, const char *, size_t,
                              const char *, size_t, int64_t) {
  return not_yet();
}
char *tolvane_session_pake_succeeded(TolvaneSession *, int64_t) { return not_yet(); }
char *tolvane_session_consent_answered(TolvaneSession *, int32_t, const char *, size_t, int64_t) { return not_yet(); }
char *tolvane_session_ice_servers_arrived(TolvaneSession *, const char *, size_t) { return not_yet(); }
char *tolvane_session_ice_state_changed(TolvaneSession *, const char *, size_t, int64_t) { return not_yet(); }
char *tolvane_session_resume_succeeded(TolvaneSession *, const char *, size_t, const char *, size_t, int64_t) {
  return not_yet();
}
char *tolvane_session_resume_failed(TolvaneSession *, const char *, size_t, int32_t) { return not_yet(); }
char *tolvane_session_renew_succeeded(TolvaneSession *, const char *, size_t, const char *, size_t, int64_t) {
  return not_yet();
}
char *tolvane_session_renew_failed(TolvaneSession *, const char *, size_t) { return not_yet(); }
char *tolvane_session_close_locally(TolvaneSession *, const char *, size_t) { return not_yet(); }
char *tolvane_session_user_ended(TolvaneSession *, const char *, size_t) { return not_yet(); }
char *tolvane_session_set_consent_required(TolvaneSession *, int32_t) { return not_yet(); }
char *tolvane_session_set_relay_only(TolvaneSession *, int32_t) { return not_yet(); }
char *tolvane_session_set_remembered_access_code(TolvaneSession *, const char *, size_t) { return not_yet(); }
}
