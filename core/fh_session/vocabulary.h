// The small value types in which the session state machine and its exports talk about a session:
// role, phase, ICE link state, consent outcome, and the two payload records a grant or a token
// answer brings. Pure values; any thread.
//
// The texts are the ones the session exports write into their JSON answers and the wrapper reads
// back; reading a text is exact and case-sensitive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fh_session {

// Which side of a session this installation plays. The controller is always the offerer.
enum class SessionRole { Host, Controller };

std::string_view text(SessionRole role);
std::optional<SessionRole> session_role_from_text(std::string_view text);
SessionRole opposite(SessionRole role);

// The state of the peer connection's ICE transport as the session sees it.
enum class IceLinkState { New, Checking, Connected, Completed, Disconnected, Failed, Closed };

std::string_view text(IceLinkState state);
std::optional<IceLinkState> ice_link_state_from_text(std::string_view text);
// True for Connected and Completed only.
bool is_up(IceLinkState state);

// How a consent prompt on the host ended.
enum class ConsentOutcome { Allowed, Declined, TimedOut, Cancelled };

std::string_view text(ConsentOutcome outcome);
std::optional<ConsentOutcome> consent_outcome_from_text(std::string_view text);
// Every outcome but Allowed.
bool counts_as_decline(ConsentOutcome outcome);

// Where the session of this installation stands. `reason` is meaningful for Closed only (the bye
// reason or the service's refusal code) and is empty in every other phase.
struct SessionPhase {
  enum class Kind { Idle, Connecting, AwaitingConsent, Live, Reconnecting, Closed };

  Kind kind = Kind::Idle;
  std::string reason;

  static SessionPhase idle() { return {Kind::Idle, {}}; }
  static SessionPhase connecting() { return {Kind::Connecting, {}}; }
  static SessionPhase awaiting_consent() { return {Kind::AwaitingConsent, {}}; }
  static SessionPhase live() { return {Kind::Live, {}}; }
  static SessionPhase reconnecting() { return {Kind::Reconnecting, {}}; }
  static SessionPhase closed(std::string reason) { return {Kind::Closed, std::move(reason)}; }

  bool is(Kind other) const { return kind == other; }
  bool operator==(const SessionPhase &) const = default;
};

// "idle", "connecting", "awaitingConsent", "live", "reconnecting" or "closed".
std::string_view text(SessionPhase::Kind kind);

// A session grant as the service hands it to either side.
struct SessionGrant {
  std::string sessionId;
  std::string sessionToken;
  std::string hostDeviceId;
  std::string controllerDeviceId;
};

// The answer to a resume or a renew.
struct ResumeOk {
  std::string sessionId;
  std::string sessionToken;
};

}  // namespace fh_session
