/*
 * Maps each phase to one display line; only Closed adds its reason, and an empty reason gives
 * "Disconnected ()".
 */
#include "TolvaneCore/SessionPhase.h"

namespace TolvaneCore {

std::string SessionPhase::summary() const {
  switch (kind_) {
    case Kind::Idle:
      return "Not connected";
    case Kind::Connecting:
      return "Connecting\u2026";
    case Kind::AwaitingConsent:
      return "Waiting for you to allow\u2026";
    case Kind::Live:
      return "Connected";
    case Kind::Reconnecting:
      return "Reconnecting\u2026";
    case Kind::Closed:
      return "Disconnected (" + reason_ + ")";
  }
  // Reached only when kind_ holds no declared kind.
  return {};
}

}  // namespace TolvaneCore
