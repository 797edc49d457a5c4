// The session state machine of one installation: decides what its remote session does next.
//
// Passive: it owns no timer, thread, socket or clock. The caller hands it every event as one
// input (with the current time in milliseconds since 1970 where the input needs it) and performs
// the returned actions in list order before the next input. Periodic work happens in tick().
// Host and controller run the same machine; the role fixed at creation decides where they differ.
//
// Inputs whose arguments fail a check record the failed check (take_input_error) and return no
// actions; inputs that do not apply in the current state are ignored without an error. Used from
// one thread at a time. The record holds the session token and the remembered access code: never
// log it as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fh_session/action.h"
#include "fh_session/input.h"
#include "fh_session/random_source.h"
#include "fh_session/vocabulary.h"

namespace fh_session {

// The machine's record. Times are milliseconds since 1970, intervals milliseconds.
struct SessionRecord {
  SessionRole role = SessionRole::Host;
  std::int64_t iceRestartDelay = 0;
  std::int64_t iceFailureGrace = 0;
  std::int64_t renewInterval = 0;
  std::int64_t consentTimeout = 30'000;
  std::int64_t consentMinAnswerDelay = 1'500;
  std::int64_t peerStartTimeout = 45'000;

  bool consentRequired = false;
  bool relayOnlyDefault = false;
  bool relayOnly = false;
  std::optional<std::string> rememberedAccessCode;

  SessionPhase phase = SessionPhase::idle();
  std::optional<std::string> sessionId;
  std::optional<std::string> sessionToken;
  std::optional<std::string> peerDeviceId;
  std::optional<std::string> pendingAccessCode;
  std::optional<std::string> serverAdvertisedSessionId;

  bool signalingUp = false;
  bool resumeInFlight = false;
  bool resumePending = false;
  bool busyRetryDone = false;
  std::optional<std::int64_t> lastRenewAt;

  bool peerStarted = false;
  std::optional<std::int64_t> peerStartedAt;
  IceLinkState iceState = IceLinkState::New;
  std::optional<std::int64_t> iceDownSince;
  std::optional<std::int64_t> iceFailedSince;
  bool iceRestartIssued = false;

  std::optional<std::int64_t> consentExpiresAt;
  std::optional<std::int64_t> consentEarliestAnswerAt;
  std::optional<std::string> consentPromptId;
  bool nextPromptReplaces = false;

  // A resume refused as "rate_limited" is not sent again by a tick before this time (see
  // resume_failed). latestTime is the latest time any input brought.
  std::optional<std::int64_t> resumeNotBefore;
  std::optional<std::int64_t> latestTime;

  std::optional<input::InputError> pendingInputError;

  // Both sessionId and sessionToken are present.
  bool has_session() const { return sessionId.has_value() && sessionToken.has_value(); }
};

class SessionStateMachine {
 public:
  SessionStateMachine(SessionRole role, std::int64_t ice_restart_delay_ms, std::int64_t ice_failure_grace_ms,
                      std::int64_t renew_interval_ms, RandomSource random = system_random);

  const SessionRecord &record() const { return record_; }

  // The check the last input failed, if any; reading it clears it.
  std::optional<input::InputError> take_input_error();

  // Settings: change their field and nothing else.
  void set_consent_required(bool required);
  void set_relay_only(bool relay_only);  // the default and the current session's value
  void set_remembered_access_code(std::optional<std::string> access_code);

  SessionActions connect_requested(const std::string &device_id, const std::string &access_code, bool remember);
  SessionActions connect_failed(const std::string &code);
  SessionActions signaling_authenticated(const std::optional<std::string> &active_session_id);
  SessionActions signaling_lost();
  SessionActions session_granted(const SessionGrant &grant, std::int64_t now);
  SessionActions pake_succeeded(std::int64_t now);
  SessionActions consent_answered(bool allow, const std::optional<std::string> &prompt_id, std::int64_t now);
  SessionActions ice_servers_arrived(const std::string &session_id);
  SessionActions ice_state_changed(IceLinkState state, std::int64_t now);
  SessionActions resume_succeeded(const ResumeOk &ok, std::int64_t now);
  SessionActions resume_failed(const std::string &code, std::int32_t retry_after_sec);
  void renew_succeeded(const ResumeOk &ok, std::int64_t now);
  SessionActions renew_failed(const std::string &code);
  SessionActions close_locally(const std::string &reason);
  SessionActions user_ended(const std::string &reason);
  SessionActions tick(std::int64_t now);

 private:
  // The shared steps; each appends what it emits to `out`.
  bool leave_consent(ConsentOutcome outcome, SessionActions &out);  // true when it dismissed a prompt
  void start_peer(std::int64_t now, SessionActions &out);
  void close_locally_into(const std::string &reason, SessionActions &out);
  void user_ended_into(const std::string &reason, SessionActions &out);
  void decline(ConsentOutcome outcome, SessionActions &out);
  void begin_resume_if_possible(SessionActions &out);
  void resume_failed_into(const std::string &code, std::int32_t retry_after_sec, SessionActions &out);

  // pendingAccessCode when present, else rememberedAccessCode.
  const std::optional<std::string> &connect_code() const;
  bool is_controller() const { return record_.role == SessionRole::Controller; }
  SessionActions refuse(input::InputError error);
  void note_time(std::int64_t now);

  SessionRecord record_;
  RandomSource random_;
};

}  // namespace fh_session
