// Shared helpers of the session state machine tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "fh_session/action.h"
#include "fh_session/session_state_machine.h"

namespace fh_session {

// gtest prints a failed action list by name.
inline void PrintTo(const SessionAction &a, std::ostream *os) { *os << action_name(a); }

namespace testing_support {

inline constexpr std::int64_t kStart = 1'700'000'000'000;
// Session ids are 32 hexadecimal digits. The tests cut or replace this value to get a malformed
// one.
inline const std::string kSessionId = "0123456789abcdef0123456789abcdef";
inline const std::string kOtherSessionId = "fedcba9876543210fedcba9876543210";
inline const std::string kToken = "token-1";
inline const std::string kHostId = "123456789";
inline const std::string kControllerId = "987654321";
inline const std::string kCode = "ABCD-EFGH-JKMN";

// The host id comes before the controller id. With no argument every field is well formed.
inline SessionGrant grant(const std::string &session_id = kSessionId) {
  return {session_id, kToken, kHostId, kControllerId};
}

// Times in milliseconds: 3'000 before an ICE restart, 45'000 for peer start and ICE failure,
// 300'000 between renewals. The tests' tick stamps depend on them.
inline SessionStateMachine machine(SessionRole role, RandomSource random = system_random) {
  return SessionStateMachine(role, 3'000, 45'000, 300'000, std::move(random));
}

}  // namespace testing_support
}  // namespace fh_session
