// The JSON forms of the session family: the state object, the action objects, and the reading of
// the grouped text arguments. Pure; any thread.
//
// The state object carries the session token and the remembered access code, and some action
// objects an access code or a token: never log one as it stands.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "fh_ffi/text.h"
#include "fh_session/action.h"
#include "fh_session/session_state_machine.h"

namespace fh_ffi {

// The 18 keys of the session state; every absent field is written as null.
nlohmann::json session_state_object(const fh_session::SessionRecord &record);

// {"action": name} plus the action's fields.
nlohmann::json session_action_object(const fh_session::SessionAction &action);

// The "session_id", "session_token" pair of a resume or renew answer, read in that order.
text::Read<fh_session::ResumeOk> resume_ok(const char *session_id, std::size_t session_id_len,
                                           const char *session_token, std::size_t session_token_len);

// The four texts of a grant, read in their order.
text::Read<fh_session::SessionGrant> session_grant(const char *session_id, std::size_t session_id_len,
                                                   const char *session_token, std::size_t session_token_len,
                                                   const char *host_device_id, std::size_t host_device_id_len,
                                                   const char *controller_device_id,
                                                   std::size_t controller_device_id_len);

}  // namespace fh_ffi
