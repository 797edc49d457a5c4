/*
 * Maps the core's session phase to a coarse status, then that status to the text shown for it. A
 * failed status with the text "timeout" reads "Failed: timeout".
 */
#include "FarHandCore/Signaling/SessionState.h"

namespace farhand {

SessionState SessionState::from(const TolvaneCore::SessionPhase &phase, const std::optional<std::string> &sessionID) {
  using Kind = TolvaneCore::SessionPhase::Kind;
  switch (phase.kind()) {
    case Kind::Idle:
      return idle();
    case Kind::Connecting:
    case Kind::AwaitingConsent:
      return connecting();
    case Kind::Live:
      return sessionID ? connected(*sessionID) : connecting();
    case Kind::Reconnecting:
      return reconnecting();
    case Kind::Closed:
      return phase.reason() == "user_ended" ? idle() : failed(phase.reason());
  }
  // Reached only for a kind that no case lists; it reads as not connected.
  return idle();
}

std::string SessionState::summary() const {
  switch (kind_) {
    case Kind::connected:
      return "Connected";
    case Kind::failed:
      return "Failed: " + text_;
    case Kind::idle:
      return "Not connected";
    case Kind::connecting:
      return "Connecting\u2026";
    case Kind::reconnecting:
      return "Reconnecting\u2026";
  }
  // Likewise, a value outside the enum gives an empty text.
  return {};
}

}  // namespace farhand
