/*
 * Decides whether a session is under way from the optional phase, counting a value outside the
 * listed kinds as busy.
 */
#include "FarHandCore/Update/UpdateInstallContext.h"

namespace farhand {

bool UpdateInstallContext::sessionIsIdle() const {
  if (!phase) return true;
  using Kind = TolvaneCore::SessionPhase::Kind;
  switch (phase->kind()) {
    case Kind::Idle:
    case Kind::Closed:
      return true;
    case Kind::Connecting:
    case Kind::AwaitingConsent:
    case Kind::Live:
    case Kind::Reconnecting:
      return false;
  }
  return false;
}

}  // namespace farhand
