/*
 * Turns session events into ordered action lists while keeping one record of the session, its
 * signaling link, its peer connection and its consent prompt. A session normally runs from
 * connect_requested through session_granted and pake_succeeded, with a consent step on a host that
 * requires it, until an ICE state makes it live. Losing the signaling link keeps the session and
 * marks a resume as pending, to go out at the next authentication. The shared steps append to the
 * caller's list, so the order of calls inside a method is the order of the actions.
 */
#include "fh_session/session_state_machine.h"

#include <array>
#include <utility>

#include "fh_session/session_time.h"

namespace fh_session {
namespace {

constexpr std::string_view kStaleNoToken = "stale_no_token";
constexpr std::string_view kDeclined = "declined";

// For these two codes resume_failed_into drops the held session; after other codes the id and
// token stay in place.
bool ends_the_token(const std::string &code) { return code == "bad_token" || code == "no_session"; }

// 16 random bytes as 32 lower-case hexadecimal digits, or nothing when the source failed.
std::optional<std::string> new_prompt_id(const RandomSource &random) {
  std::array<std::uint8_t, 16> bytes{};
  // An empty function object is tested first, because calling it would throw.
  if (!random || !random(bytes)) return std::nullopt;
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string id;
  id.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // The high half goes first: 0x3A becomes "3a".
    id.push_back(kDigits[byte >> 4]);
    id.push_back(kDigits[byte & 0x0F]);
  }
  return id;
}

}  // namespace

SessionStateMachine::SessionStateMachine(SessionRole role, std::int64_t ice_restart_delay_ms,
                                         std::int64_t ice_failure_grace_ms, std::int64_t renew_interval_ms,
                                         RandomSource random)
    : random_(std::move(random)) {
  record_.role = role;
  record_.iceRestartDelay = ice_restart_delay_ms;
  record_.iceFailureGrace = ice_failure_grace_ms;
  record_.renewInterval = renew_interval_ms;
}

std::optional<input::InputError> SessionStateMachine::take_input_error() {
  return std::exchange(record_.pendingInputError, std::nullopt);
}

void SessionStateMachine::set_consent_required(bool required) { record_.consentRequired = required; }

void SessionStateMachine::set_relay_only(bool relay_only) {
  record_.relayOnlyDefault = relay_only;
  record_.relayOnly = relay_only;
}

void SessionStateMachine::set_remembered_access_code(std::optional<std::string> access_code) {
  record_.rememberedAccessCode = std::move(access_code);
}

const std::optional<std::string> &SessionStateMachine::connect_code() const {
  return record_.pendingAccessCode ? record_.pendingAccessCode : record_.rememberedAccessCode;
}

SessionActions SessionStateMachine::refuse(input::InputError error) {
  record_.pendingInputError = error;
  return {};
}

void SessionStateMachine::note_time(std::int64_t now) { record_.latestTime = now; }

// ---- shared steps ----

bool SessionStateMachine::leave_consent(ConsentOutcome outcome, SessionActions &out) {
  record_.consentEarliestAnswerAt.reset();
  record_.consentPromptId.reset();
  // The expiry alone tells whether a prompt is showing, so a second call adds no dismissal and
  // returns false.
  if (!record_.consentExpiresAt) return false;
  record_.consentExpiresAt.reset();
  out.emplace_back(action::DismissConsentPrompt{outcome});
  return true;
}

void SessionStateMachine::start_peer(std::int64_t now, SessionActions &out) {
  // This time is cleared once ICE comes up, while peerStarted stays set for as long as the peer
  // connection belongs to the session.
  record_.peerStartedAt = now;
  record_.peerStarted = true;
  out.emplace_back(action::StartPeerConnection{is_controller()});
}

void SessionStateMachine::close_locally_into(const std::string &reason, SessionActions &out) {
  // Runs first so that the dismissal of a prompt precedes the teardown actions. The peer's device
  // id, the remembered access code and signalingUp are kept, so a new connect can go out on the
  // same link.
  leave_consent(ConsentOutcome::Cancelled, out);
  record_.peerStartedAt.reset();
  record_.peerStarted = false;
  record_.sessionId.reset();
  record_.sessionToken.reset();
  record_.pendingAccessCode.reset();
  record_.resumeInFlight = false;
  record_.iceRestartIssued = false;
  record_.resumePending = false;
  record_.resumeNotBefore.reset();
  record_.iceDownSince.reset();
  record_.iceFailedSince.reset();
  // A switch to relay made after an ICE failure ends with the session; the configured default
  // applies again.
  record_.relayOnly = record_.relayOnlyDefault;
  record_.nextPromptReplaces = false;
  record_.iceState = IceLinkState::Closed;
  record_.phase = SessionPhase::closed(reason);
  out.emplace_back(action::SendInputReset{});
  out.emplace_back(action::TeardownPeerConnection{});
  out.emplace_back(action::ClearStoredSession{});
}

void SessionStateMachine::user_ended_into(const std::string &reason, SessionActions &out) {
  // A connect not yet granted has no session to name in a bye. Leaving the connecting phase is
  // enough to keep signaling_authenticated from sending the request again.
  if (!record_.sessionId) {
    record_.phase = SessionPhase::idle();
    return;
  }
  // Built before the close, which resets the session id it names.
  out.emplace_back(action::SendBye{*record_.sessionId, reason});
  close_locally_into(reason, out);
}

void SessionStateMachine::decline(ConsentOutcome outcome, SessionActions &out) {
  // Dismisses the prompt with the given outcome first; the close that follows finds none left and
  // cannot add a Cancelled dismissal.
  leave_consent(outcome, out);
  user_ended_into(std::string(kDeclined), out);
}

void SessionStateMachine::begin_resume_if_possible(SessionActions &out) {
  // When one of these conditions fails, nothing changes, and a pending resume stays pending for a
  // later call.
  if (!record_.resumePending || !record_.signalingUp || record_.resumeInFlight || !record_.has_session()) return;
  record_.resumeInFlight = true;
  record_.resumePending = false;
  // The delay is cleared but not tested here, so signaling_authenticated resumes at once even if a
  // rate limit was still running.
  record_.resumeNotBefore.reset();
  out.emplace_back(action::SendResume{*record_.sessionId, *record_.sessionToken});
}

// ---- inputs ----

SessionActions SessionStateMachine::connect_requested(const std::string &device_id, const std::string &access_code,
                                                      bool remember) {
  if (!input::device_id(device_id)) return refuse(input::InputError::DeviceId);
  if (record_.has_session()) return {};
  record_.peerDeviceId = device_id;
  record_.pendingAccessCode = access_code;
  if (remember) record_.rememberedAccessCode = access_code;
  record_.phase = SessionPhase::connecting();
  SessionActions out;
  // With the link down, the device id and code wait in the record, and signaling_authenticated
  // sends the request once the link is up.
  if (record_.signalingUp) out.emplace_back(action::SendConnectReq{device_id, access_code});
  return out;
}

SessionActions SessionStateMachine::connect_failed(const std::string &code) {
  SessionActions out;
  // A busy answer is retried by ending the session the service advertised and then asking again.
  // The flag and the removal of the advertised id both keep a second busy answer from repeating
  // this, so that one closes the connect.
  if (code == "busy" && !record_.busyRetryDone && record_.serverAdvertisedSessionId && record_.peerDeviceId &&
      connect_code()) {
    record_.busyRetryDone = true;
    const std::string advertised = *std::exchange(record_.serverAdvertisedSessionId, std::nullopt);
    out.emplace_back(action::SendBye{advertised, std::string(kStaleNoToken)});
    out.emplace_back(action::SendConnectReq{*record_.peerDeviceId, *connect_code()});
    return out;
  }
  record_.pendingAccessCode.reset();
  record_.phase = SessionPhase::closed(code);
  return out;
}

SessionActions SessionStateMachine::signaling_authenticated(const std::optional<std::string> &active_session_id) {
  record_.signalingUp = true;
  // An id the service names in a form no session id has is treated as no id at all.
  record_.serverAdvertisedSessionId =
      active_session_id && input::session_id(*active_session_id) ? active_session_id : std::nullopt;
  const auto &advertised = record_.serverAdvertisedSessionId;

  if (!record_.sessionId && record_.sessionToken && advertised) record_.sessionId = advertised;

  SessionActions out;
  if (!record_.sessionId && !record_.sessionToken && record_.phase.is(SessionPhase::Kind::Connecting) && advertised &&
      record_.peerDeviceId && connect_code()) {
    // No token is held to resume the advertised session with, so a bye ends it before the new
    // connect request goes out.
    out.emplace_back(action::SendBye{*advertised, std::string(kStaleNoToken)});
    out.emplace_back(action::SendConnectReq{*record_.peerDeviceId, *connect_code()});
  } else if (record_.has_session()) {
    // Must be set before the call, which does nothing unless a resume is pending.
    record_.resumePending = true;
    begin_resume_if_possible(out);
  } else if (record_.phase.is(SessionPhase::Kind::Connecting) && record_.peerDeviceId && connect_code()) {
    out.emplace_back(action::SendConnectReq{*record_.peerDeviceId, *connect_code()});
  }
  return out;
}

SessionActions SessionStateMachine::signaling_lost() {
  record_.signalingUp = false;
  // The answer to a resume sent over the lost link is no longer awaited. Left set, this flag would
  // stop begin_resume_if_possible after the next authentication.
  record_.resumeInFlight = false;
  if (record_.has_session()) {
    record_.resumePending = true;
    // A peer connection that is still up keeps its phase without signaling, and a waiting consent
    // prompt keeps its own so that it can still be answered.
    if (!is_up(record_.iceState) && !record_.phase.is(SessionPhase::Kind::AwaitingConsent)) {
      record_.phase = SessionPhase::reconnecting();
    }
  }
  return {};
}

SessionActions SessionStateMachine::session_granted(const SessionGrant &grant, std::int64_t now) {
  // Both checks come before any change, so a refused grant leaves a held session as it was.
  if (!input::session_id(grant.sessionId)) return refuse(input::InputError::SessionId);
  if (!input::device_id(grant.hostDeviceId)) return refuse(input::InputError::DeviceId);
  note_time(now);

  SessionActions out;
  out.emplace_back(action::TeardownPeerConnection{});
  // Remembers whether an earlier prompt was taken away, so that the next one can say it replaces
  // it.
  record_.nextPromptReplaces = leave_consent(ConsentOutcome::Cancelled, out);
  record_.sessionId = grant.sessionId;
  record_.sessionToken = grant.sessionToken;
  if (is_controller()) {
    record_.peerDeviceId = grant.hostDeviceId;
  } else {
    // A controller id of the wrong form is dropped rather than refused: the grant stands, with no
    // peer device id.
    record_.peerDeviceId =
        input::device_id(grant.controllerDeviceId) ? std::optional(grant.controllerDeviceId) : std::nullopt;
    record_.rememberedAccessCode.reset();
  }
  record_.pendingAccessCode.reset();
  // State left from an earlier session has to go: with peerStarted still set, pake_succeeded would
  // ignore the new session.
  record_.peerStartedAt.reset();
  record_.peerStarted = false;
  record_.iceState = IceLinkState::New;
  record_.iceDownSince.reset();
  record_.iceFailedSince.reset();
  record_.relayOnly = record_.relayOnlyDefault;
  record_.resumeInFlight = false;
  record_.iceRestartIssued = false;
  record_.resumePending = false;
  record_.resumeNotBefore.reset();
  record_.phase = SessionPhase::connecting();
  // The grant brings a fresh token, so it counts as a renewal.
  record_.lastRenewAt = now;
  return out;
}

SessionActions SessionStateMachine::pake_succeeded(std::int64_t now) {
  note_time(now);
  // Reconnecting counts as well, because signaling_lost moves a session there even before its peer
  // connection was started. While consent is awaited the phase rules out a repeat, and afterwards
  // peerStarted does.
  const bool setting_up =
      record_.phase.is(SessionPhase::Kind::Connecting) || record_.phase.is(SessionPhase::Kind::Reconnecting);
  if (!setting_up || !record_.has_session() || record_.peerStarted) return {};

  SessionActions out;
  if (!is_controller() && record_.consentRequired) {
    auto prompt_id = new_prompt_id(random_);
    // Without an id no answer could allow the prompt, so a failed random source ends the session
    // as declined instead of starting the peer.
    if (!prompt_id) {
      user_ended_into(std::string(kDeclined), out);
      return out;
    }
    record_.consentExpiresAt = session_time::saturating_add(now, record_.consentTimeout);
    record_.consentEarliestAnswerAt = session_time::saturating_add(now, record_.consentMinAnswerDelay);
    record_.consentPromptId = *prompt_id;
    record_.phase = SessionPhase::awaiting_consent();
    out.emplace_back(action::PromptForConsent{*record_.consentExpiresAt, *prompt_id, record_.nextPromptReplaces});
    record_.nextPromptReplaces = false;
    return out;
  }
  start_peer(now, out);
  return out;
}

SessionActions SessionStateMachine::consent_answered(bool allow, const std::optional<std::string> &prompt_id,
                                                     std::int64_t now) {
  note_time(now);
  // The id goes when the prompt is dismissed, so a late or repeated answer stops here.
  if (!record_.consentPromptId) return {};
  SessionActions out;
  if (!prompt_id) {
    // A decline without an id still ends the shown prompt; an allow must name it.
    if (!allow) decline(ConsentOutcome::Declined, out);
    return out;
  }
  // An answer naming another prompt is ignored even when it is a decline, so it cannot end the one
  // now showing.
  if (*prompt_id != *record_.consentPromptId) return {};
  if (!allow) {
    decline(ConsentOutcome::Declined, out);
    return out;
  }
  if (!record_.phase.is(SessionPhase::Kind::AwaitingConsent)) return {};
  // An allow that comes too early is dropped and the prompt stays up; a decline counts at once.
  // With the default delay, a prompt shown at 10,000 ignores an allow at 11,499 and takes one at
  // 11,500.
  if (record_.consentEarliestAnswerAt && now < *record_.consentEarliestAnswerAt) return {};
  leave_consent(ConsentOutcome::Allowed, out);
  // Has to leave AwaitingConsent, where ice_state_changed ignores its events and the session could
  // not become live.
  record_.phase = SessionPhase::connecting();
  start_peer(now, out);
  return out;
}

SessionActions SessionStateMachine::ice_servers_arrived(const std::string &session_id) {
  if (!input::session_id(session_id)) return refuse(input::InputError::SessionId);
  if (!input::held_session(session_id, record_.sessionId)) return refuse(input::InputError::NotHeldSession);
  if (!record_.relayOnly || !is_controller() || !record_.peerStarted) return {};
  // The flag keeps a second delivery of servers from restarting ICE again; ICE coming up clears
  // it.
  if (is_up(record_.iceState) || record_.iceRestartIssued) return {};
  record_.iceRestartIssued = true;
  return {action::RestartIce{true}};
}

SessionActions SessionStateMachine::ice_state_changed(IceLinkState state, std::int64_t now) {
  note_time(now);
  // Events arriving while no peer connection is started, for instance late ones from a connection
  // already torn down, must not touch iceState.
  if (!record_.peerStarted || record_.phase.is(SessionPhase::Kind::AwaitingConsent)) return {};
  const IceLinkState previous = std::exchange(record_.iceState, state);
  if (!record_.has_session()) return {};

  SessionActions out;
  switch (state) {
    case IceLinkState::Connected:
    case IceLinkState::Completed:
      record_.peerStartedAt.reset();
      record_.iceDownSince.reset();
      record_.iceFailedSince.reset();
      record_.iceRestartIssued = false;
      record_.phase = SessionPhase::live();
      // Connected followed by Completed gives a single reset, because the link was already up the
      // second time.
      if (!is_up(previous)) out.emplace_back(action::SendInputReset{});
      break;
    case IceLinkState::Disconnected:
      // Keeps the start of the outage: Disconnected at 5,000 and again at 8,000 leaves 5,000.
      if (!record_.iceDownSince) record_.iceDownSince = now;
      record_.iceFailedSince.reset();
      record_.phase = SessionPhase::reconnecting();
      out.emplace_back(action::SendInputReset{});
      break;
    case IceLinkState::Failed:
      if (!record_.iceFailedSince) record_.iceFailedSince = now;
      record_.phase = SessionPhase::reconnecting();
      out.emplace_back(action::SendInputReset{});
      // The first failure moves the controller to relay candidates for the rest of the session.
      // Later failures find relayOnly set and yield only the input reset here.
      if (is_controller() && !record_.relayOnly) {
        record_.relayOnly = true;
        record_.iceRestartIssued = true;
        record_.iceDownSince.reset();
        out.emplace_back(action::RestartIce{true});
      }
      break;
    // The exchange above has recorded these states; phase and outage times stay as they are.
    case IceLinkState::New:
    case IceLinkState::Checking:
    case IceLinkState::Closed:
      break;
  }
  return out;
}

SessionActions SessionStateMachine::resume_succeeded(const ResumeOk &ok, std::int64_t now) {
  std::optional<input::InputError> failed;
  if (!input::session_id(ok.sessionId)) {
    failed = input::InputError::SessionId;
  } else if (record_.sessionId && *record_.sessionId != ok.sessionId) {
    failed = input::InputError::NotHeldSession;
  }
  if (failed) {
    // A refused answer still uses up the resume in flight. Marking it pending again allows another
    // try instead of a wait for an answer that will not come.
    if (record_.resumeInFlight) {
      record_.resumeInFlight = false;
      record_.resumePending = true;
    }
    return refuse(*failed);
  }
  note_time(now);

  record_.resumeInFlight = false;
  record_.resumeNotBefore.reset();
  record_.sessionId = ok.sessionId;
  record_.sessionToken = ok.sessionToken;
  record_.lastRenewAt = now;
  SessionActions out{action::ReissueWatches{}, action::SendInputReset{}};
  // The prompt outlives the resume, and consent_answered accepts an allow only in this phase.
  if (record_.phase.is(SessionPhase::Kind::AwaitingConsent)) return out;
  // A peer connection that stayed up through the signaling loss needs no ICE restart; otherwise
  // the controller asks for one and the host only changes phase.
  if (is_up(record_.iceState)) {
    record_.phase = SessionPhase::live();
  } else {
    record_.phase = SessionPhase::reconnecting();
    if (is_controller()) {
      record_.iceRestartIssued = true;
      out.emplace_back(action::RestartIce{record_.relayOnly});
    }
  }
  return out;
}

SessionActions SessionStateMachine::resume_failed(const std::string &code, std::int32_t retry_after_sec) {
  SessionActions out;
  resume_failed_into(code, retry_after_sec, out);
  return out;
}

void SessionStateMachine::resume_failed_into(const std::string &code, std::int32_t retry_after_sec,
                                             SessionActions &out) {
  record_.resumeInFlight = false;
  if (code == "rate_limited") {
    // The delay is at least one second: 0 or a negative value gives 1, while 30 stays 30.
    const std::int32_t after_sec = retry_after_sec > 1 ? retry_after_sec : 1;
    record_.resumePending = true;
    // Ticks do not send the resume again before the service's delay has passed. The machine is
    // given no time with this answer, so the delay runs from the latest time it was given (at
    // most one tick period before the refusal): the tick the caller schedules for afterSec
    // seconds from now always finds it passed.
    if (record_.latestTime) {
      record_.resumeNotBefore =
          session_time::saturating_add(*record_.latestTime, static_cast<std::int64_t>(after_sec) * 1000);
    }
    out.emplace_back(action::ScheduleResume{after_sec});
    return;
  }
  // Other codes keep the id and token, so the same session can be tried again.
  if (!ends_the_token(code)) {
    record_.resumePending = true;
    return;
  }
  leave_consent(ConsentOutcome::Cancelled, out);
  record_.sessionId.reset();
  record_.sessionToken.reset();
  record_.iceRestartIssued = false;
  record_.iceDownSince.reset();
  record_.iceFailedSince.reset();
  record_.peerStartedAt.reset();
  record_.peerStarted = false;
  record_.resumeNotBefore.reset();
  // A controller with a remembered code reconnects without asking the user. If the link is down,
  // the connecting phase makes signaling_authenticated send the request later.
  if (is_controller() && record_.peerDeviceId && record_.rememberedAccessCode) {
    record_.phase = SessionPhase::connecting();
    out.emplace_back(action::TeardownPeerConnection{});
    out.emplace_back(action::ClearStoredSession{});
    if (record_.signalingUp) {
      out.emplace_back(action::SendConnectReq{*record_.peerDeviceId, *record_.rememberedAccessCode});
    }
    return;
  }
  record_.phase = SessionPhase::idle();
  out.emplace_back(action::TeardownPeerConnection{});
  out.emplace_back(action::ClearStoredSession{});
  out.emplace_back(action::PromptForAccessCode{code});
}

void SessionStateMachine::renew_succeeded(const ResumeOk &ok, std::int64_t now) {
  if (!input::session_id(ok.sessionId)) {
    // The empty list is dropped, as there is none to return; the error stays in the record for
    // take_input_error.
    refuse(input::InputError::SessionId);
    return;
  }
  note_time(now);
  // An answer for a session no longer held is ignored without an error, so its token cannot
  // replace the current one.
  if (record_.sessionId && *record_.sessionId == ok.sessionId) {
    record_.sessionToken = ok.sessionToken;
    record_.lastRenewAt = now;
  }
}

SessionActions SessionStateMachine::renew_failed(const std::string &code) {
  SessionActions out;
  // The zero delay is never read, since only the rate_limited branch uses it and these codes do
  // not reach that branch.
  if (ends_the_token(code)) resume_failed_into(code, 0, out);
  return out;
}

// Sends no bye, unlike user_ended, and emits the teardown actions even when no session is held.
SessionActions SessionStateMachine::close_locally(const std::string &reason) {
  SessionActions out;
  close_locally_into(reason, out);
  return out;
}

SessionActions SessionStateMachine::user_ended(const std::string &reason) {
  SessionActions out;
  user_ended_into(reason, out);
  return out;
}

}  // namespace fh_session
