/*
 * Lets the session phase decide first, and turns to the capture state only when the phase is
 * absent, idle or closed.
 */
#include "FarHandCore/Signaling/AccessCodeExposure.h"

namespace farhand {

bool AccessCodeExposure::sessionIsOpen(const std::optional<TolvaneCore::SessionPhase> &phase,
                                       const std::optional<CaptureState> &captureState) {
  using Phase = TolvaneCore::SessionPhase::Kind;
  if (phase) {
    switch (phase->kind()) {
      case Phase::Connecting:
      case Phase::AwaitingConsent:
      case Phase::Live:
      case Phase::Reconnecting:
        return true;
      case Phase::Idle:
      case Phase::Closed:
        // A finished phase does not settle it: a capture still running or starting keeps the
        // answer true.
        break;
    }
  }
  if (!captureState) return false;
  return captureState->kind() == CaptureState::Kind::running || captureState->kind() == CaptureState::Kind::starting;
}

}  // namespace farhand
