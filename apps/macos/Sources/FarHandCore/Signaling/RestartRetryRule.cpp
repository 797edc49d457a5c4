#include "FarHandCore/Signaling/RestartRetryRule.h"

namespace farhand {

void RestartRetryRule::restarted(TolvaneCore::CoreDate at) {
  lastRestart_ = at;
  // An offer sent while the other computer is known to be offline is lost: it counts as gone.
  goneSinceRestart_ = presenceOffline_;
  backSinceGone_ = false;
}

void RestartRetryRule::outageOver() {
  lastRestart_.reset();
  goneSinceRestart_ = false;
  backSinceGone_ = false;
}

void RestartRetryRule::presence(PresenceState state) {
  switch (state) {
    case PresenceState::offline:
      presenceOffline_ = true;
      seenGone();
      break;
    case PresenceState::online:
      presenceOffline_ = false;
      seenBack();
      break;
    case PresenceState::unknown:
      presenceOffline_ = false;
      break;
  }
}

void RestartRetryRule::peerDetached() { seenGone(); }

void RestartRetryRule::peerAttached() { seenBack(); }

void RestartRetryRule::seenGone() {
  if (!lastRestart_) return;
  goneSinceRestart_ = true;
  backSinceGone_ = false;
}

void RestartRetryRule::seenBack() {
  if (goneSinceRestart_) backSinceGone_ = true;
}

RestartRetryRule::Decision RestartRetryRule::decide(const Session &session, TolvaneCore::CoreDate now) const {
  if (!session.controller || !session.reconnecting || !session.signalingReady || session.offerUnderWay || !lastRestart_)
    return Decision::none;
  if (backSinceGone_) return Decision::peerBack;
  if (presenceOffline_) return Decision::none;
  if (now - *lastRestart_ >= bound) return Decision::boundPassed;
  return Decision::none;
}

std::string_view describe(RestartRetryRule::Decision decision) {
  switch (decision) {
    case RestartRetryRule::Decision::none:
      return "none";
    case RestartRetryRule::Decision::peerBack:
      return "the other computer is back";
    case RestartRetryRule::Decision::boundPassed:
      return "no path within the bound";
  }
  return "none";
}

}  // namespace farhand
