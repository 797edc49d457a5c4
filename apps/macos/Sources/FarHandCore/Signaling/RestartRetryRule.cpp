/*
 * Decides when a controller repeats an ICE restart and whether that repeat is limited to relays.
 * Reports of restarts, presence and attachment set a few flags, which decide() reads without
 * changing them. policy() is asked after a decision and may set everyCandidate_, which later
 * retries see until outageOver() clears it.
 */
#include "FarHandCore/Signaling/RestartRetryRule.h"

namespace farhand {

void RestartRetryRule::restarted(TolvaneCore::CoreDate at) {
  lastRestart_ = at;
  // Taken before backSinceGone_ is cleared below, which would lose whether this restart followed a
  // return.
  restartedOnceBack_ = backSinceGone_;
  // An offer sent while the other computer is known to be offline is lost: it counts as gone.
  goneSinceRestart_ = presenceOffline_;
  backSinceGone_ = false;
}

void RestartRetryRule::outageOver() {
  // presenceOffline_ is left alone: it describes the other computer, not the outage, and the next
  // restarted() reads it.
  lastRestart_.reset();
  goneSinceRestart_ = false;
  backSinceGone_ = false;
  restartedOnceBack_ = false;
  everyCandidate_ = false;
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
  // A second departure cancels an earlier return, so the peer must come back again before peerBack
  // is answered.
  backSinceGone_ = false;
}

void RestartRetryRule::seenBack() {
  if (goneSinceRestart_) backSinceGone_ = true;
}

RestartRetryRule::Decision RestartRetryRule::decide(const Session &session, TolvaneCore::CoreDate now) const {
  if (!session.controller || !session.reconnecting || !session.signalingReady || session.offerUnderWay || !lastRestart_)
    return Decision::none;
  // Comes before the presence test: an attachment reported after an offline presence counts as a
  // return though presenceOffline_ is still set.
  if (backSinceGone_) return Decision::peerBack;
  if (presenceOffline_) return Decision::none;
  if (now - *lastRestart_ >= bound) return Decision::boundPassed;
  return Decision::none;
}

RestartRetryRule::Policy RestartRetryRule::policy(Decision decision, const Paths &paths) {
  // A session made relay-only is settled first, so no fallback below can open it to other
  // candidates.
  if (paths.startedRelayOnly) return {true, Fallback::none};
  if (!paths.machineRelayOnly) return {false, Fallback::none};
  Fallback fallback = Fallback::none;
  if (paths.relaysGatheredNothing) {
    fallback = Fallback::relaysGatheredNothing;
  } else if (decision == Decision::boundPassed && restartedOnceBack_) {
    fallback = Fallback::noPathOnceBack;
  } else if (everyCandidate_) {
    fallback = Fallback::earlierInThisOutage;
  }
  if (fallback == Fallback::none) return {true, Fallback::none};
  // Remembered for the outage: a later peerBack retry with relayed candidates gathered still gets
  // every candidate, as earlierInThisOutage.
  everyCandidate_ = true;
  return {false, fallback};
}

std::string_view describe(RestartRetryRule::Fallback fallback) {
  switch (fallback) {
    case RestartRetryRule::Fallback::none:
      return "";
    case RestartRetryRule::Fallback::relaysGatheredNothing:
      return "the relay-only connection gathered no relayed candidate";
    case RestartRetryRule::Fallback::noPathOnceBack:
      return "relays only brought no path once the other computer was back";
    case RestartRetryRule::Fallback::earlierInThisOutage:
      return "relays only were given up earlier in this outage";
  }
  return "";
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
