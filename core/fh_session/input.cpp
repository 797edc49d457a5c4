/*
 * Checks ids and SDP types against explicit ASCII ranges, so the locale plays no part, and
 * supplies the sentence for each failed check.
 */
#include "fh_session/input.h"

#include <algorithm>

namespace fh_session::input {

std::string_view text(InputError error) {
  switch (error) {
    case InputError::SessionId:
      return "sessionId must be 32 lowercase hex characters";
    case InputError::DeviceId:
      return "a device id must be exactly 9 digits";
    case InputError::SdpType:
      return "sdpType must be offer or answer";
    case InputError::NotHeldSession:
      return "the sessionId is not the one this machine holds";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // about a new one that lacks its sentence.
  return "";
}

bool session_id(std::string_view value) {
  return value.size() == 32 && std::all_of(value.begin(), value.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool device_id(std::string_view value) {
  // The length test also rejects empty input, which all_of alone would accept.
  return value.size() == 9 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool sdp_type(std::string_view value) { return value == "offer" || value == "answer"; }

bool held_session(std::string_view value, const std::optional<std::string_view> &held) {
  return held.has_value() && *held == value;
}

}  // namespace fh_session::input
