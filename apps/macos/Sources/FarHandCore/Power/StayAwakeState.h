// How awake this computer must stay, from the role, the signalling connection and the session.
//
//   idle           nothing held
//   reachableHost  idle system sleep kept away: the service can reach this host
//   session        idle system sleep and display sleep kept away: a session is open
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "FarHandCore/Power/StayAwakeAssertion.h"
#include "FarHandCore/Settings/AppRole.h"
#include "TolvaneCore/SessionPhase.h"

namespace farhand {

enum class StayAwakeState { idle, reachableHost, session };

inline constexpr std::array<StayAwakeState, 3> allStayAwakeStates{StayAwakeState::idle, StayAwakeState::reachableHost,
                                                                  StayAwakeState::session};

// "idle", "reachableHost", "session".
std::string_view rawValue(StayAwakeState state);
// Exact, case-sensitive match; none for any other text.
std::optional<StayAwakeState> stayAwakeStateFromRawValue(std::string_view text);

// The assertions a state holds.
std::set<StayAwakeAssertion> assertions(StayAwakeState state);

// The state for the application's role, whether its signalling connection is authenticated, and
// the phase of its session coordinator (none when there is no coordinator):
// - connecting, awaiting consent, live or reconnecting: session, whatever the role and connection;
// - otherwise reachableHost for an online host, idle for an offline host and for a controller.
StayAwakeState stayAwakeState(AppRole role, bool isOnline, const std::optional<TolvaneCore::SessionPhase> &phase);

}  // namespace farhand
