// Rules on the signalling envelope's fields that the core checks. Pure; any thread.
#pragma once

#include <string_view>

namespace fh_proto::envelope {

// Exactly 32 bytes, each '0'-'9' or 'a'-'f' (the session id rule of the session state machine).
bool valid_session_id(std::string_view value);

}  // namespace fh_proto::envelope
