/*
 * Decides the state from role, connection and phase, and lists the assertions that state calls
 * for. An open session is tested first and wins over the other two inputs; text lookup goes
 * through rawValue, so both directions share one spelling.
 */
#include "FarHandCore/Power/StayAwakeState.h"

namespace farhand {

std::string_view rawValue(StayAwakeState state) {
  switch (state) {
    case StayAwakeState::idle:
      return "idle";
    case StayAwakeState::reachableHost:
      return "reachableHost";
    case StayAwakeState::session:
      return "session";
  }
  return "idle";
}

std::optional<StayAwakeState> stayAwakeStateFromRawValue(std::string_view text) {
  for (StayAwakeState state : allStayAwakeStates) {
    if (rawValue(state) == text) return state;
  }
  return std::nullopt;
}

std::set<StayAwakeAssertion> assertions(StayAwakeState state) {
  switch (state) {
    case StayAwakeState::idle:
      return {};
    case StayAwakeState::reachableHost:
      return {StayAwakeAssertion::idleSystemSleep};
    case StayAwakeState::session:
      return {StayAwakeAssertion::idleSystemSleep, StayAwakeAssertion::displaySleep};
  }
  return {};
}

StayAwakeState stayAwakeState(AppRole role, bool isOnline, const std::optional<TolvaneCore::SessionPhase> &phase) {
  using Kind = TolvaneCore::SessionPhase::Kind;
  if (phase) {
    switch (phase->kind()) {
      case Kind::Connecting:
      case Kind::AwaitingConsent:
      case Kind::Live:
      case Kind::Reconnecting:
        return StayAwakeState::session;
      // Idle and Closed leave the switch and are treated like no phase at all: an online host
      // whose session is Closed falls back to reachableHost, and a controller to idle.
      case Kind::Idle:
      case Kind::Closed:
        break;
    }
  }
  return role == AppRole::host && isOnline ? StayAwakeState::reachableHost : StayAwakeState::idle;
}

}  // namespace farhand
