// The timers of the session state machine. Each timer is a stamp in the record compared with the
// time a tick brings, so a timer fires at the first tick at or after its moment.
#include "fh_session/session_state_machine.h"
#include "fh_session/session_time.h"

namespace fh_session {

SessionActions SessionStateMachine::tick(std::int64_t now) {
  note_time(now);
  SessionActions out;
  if (!record_.has_session()) return out;

  // Consent expiry wins over every other timer due in the same tick.
  if (record_.consentExpiresAt && now >= *record_.consentExpiresAt) {
    decline(ConsentOutcome::TimedOut, out);
    return out;
  }

  // A peer connection that never came up.
  if (record_.peerStartedAt && session_time::elapsed(now, *record_.peerStartedAt) >= record_.peerStartTimeout) {
    user_ended_into("timeout", out);
    return out;
  }

  // ICE disconnected for too long: one restart per outage. Only the controller, the offerer,
  // restarts; a host just records that the moment passed.
  if (record_.iceDownSince && !record_.iceRestartIssued &&
      session_time::elapsed(now, *record_.iceDownSince) >= record_.iceRestartDelay) {
    record_.iceRestartIssued = true;
    if (is_controller()) out.emplace_back(action::RestartIce{record_.relayOnly});
  }

  // ICE failed for too long: the session is given up, and the peer told last.
  if (record_.iceFailedSince && session_time::elapsed(now, *record_.iceFailedSince) >= record_.iceFailureGrace) {
    const std::string session_id = *record_.sessionId;
    close_locally_into("failed", out);
    out.emplace_back(action::SendBye{session_id, "failed"});
    return out;
  }

  if (record_.signalingUp && !record_.resumeInFlight && record_.lastRenewAt &&
      session_time::elapsed(now, *record_.lastRenewAt) >= record_.renewInterval) {
    record_.lastRenewAt = now;
    out.emplace_back(action::SendRenew{*record_.sessionId, *record_.sessionToken});
  }

  if (!(record_.resumeNotBefore && now < *record_.resumeNotBefore)) begin_resume_if_possible(out);
  return out;
}

}  // namespace fh_session
