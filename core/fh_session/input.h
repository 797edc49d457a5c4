// The input checks shared by the session state machine, SDP authentication and the relayed-frame
// checks. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace fh_session::input {

// Numbered as the session exports report them.
enum class InputError { SessionId = 0, DeviceId = 1, SdpType = 2, NotHeldSession = 3 };

// The sentence a failed check is reported with.
std::string_view text(InputError error);

// Exactly 32 bytes, each '0'-'9' or 'a'-'f'.
bool session_id(std::string_view value);
// Exactly 9 bytes, each an ASCII digit.
bool device_id(std::string_view value);
// Exactly "offer" or "answer".
bool sdp_type(std::string_view value);
// The given session id equals the held one byte for byte; nothing held never matches.
bool held_session(std::string_view value, const std::optional<std::string_view> &held);

}  // namespace fh_session::input
