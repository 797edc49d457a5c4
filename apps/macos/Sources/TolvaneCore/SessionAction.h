// One request of the session state machine to its caller. The machine returns a list of them
// from every input; the caller performs them in list order. Values with value equality.
//
// SendConnectReq carries an access code, SendResume and SendRenew a session token: describe an
// action with redactedDescription, never by printing its fields.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "TolvaneCore/ConsentOutcome.h"
#include "TolvaneCore/CoreTime.h"

namespace TolvaneCore {

namespace session_action {

// Send a connect request for the host with that Device ID, proving that access code.
struct SendConnectReq {
  std::string deviceID;
  std::string accessCode;
  bool operator==(const SendConnectReq &) const = default;
};
// Ask the service to resume the held session with its token.
struct SendResume {
  std::string sessionID;
  std::string sessionToken;
  bool operator==(const SendResume &) const = default;
};
// Run tick once more after that many seconds; a resume is pending meanwhile.
struct ScheduleResume {
  std::int64_t afterSec = 1;
  bool operator==(const ScheduleResume &) const = default;
};
// Ask the service to renew the session token.
struct SendRenew {
  std::string sessionID;
  std::string sessionToken;
  bool operator==(const SendRenew &) const = default;
};
// Release every key and button held down for the session, here and at the peer.
struct SendInputReset {
  bool operator==(const SendInputReset &) const = default;
};
// Create the session's peer connection; when offerer, this side creates the offer.
struct StartPeerConnection {
  bool offerer = false;
  bool operator==(const StartPeerConnection &) const = default;
};
// Restart ICE on the peer connection, with relay candidates only when relayOnly.
struct RestartICE {
  bool relayOnly = false;
  bool operator==(const RestartICE &) const = default;
};
// Send the presence watches to the service again.
struct ReissueWatches {
  bool operator==(const ReissueWatches &) const = default;
};
// Close the peer connection and everything that hangs on it.
struct TeardownPeerConnection {
  bool operator==(const TeardownPeerConnection &) const = default;
};
// Forget what the caller keeps for the current session outside the machine.
struct ClearStoredSession {
  bool operator==(const ClearStoredSession &) const = default;
};
// Ask the user for an access code again; reason is the service's code that ended the session.
struct PromptForAccessCode {
  std::string reason;
  bool operator==(const PromptForAccessCode &) const = default;
};
// Tell the peer, through the service, that the session ends, with that bye reason.
struct SendBye {
  std::string sessionID;
  std::string reason;
  bool operator==(const SendBye &) const = default;
};
// Show the host's user the consent prompt with that id until expiresAt; replacesPrevious says
// that a prompt of an earlier grant was just cancelled.
struct PromptForConsent {
  CoreDate expiresAt;
  std::string promptID;
  bool replacesPrevious = false;
  bool operator==(const PromptForConsent &) const = default;
};
// Take the consent prompt away, ending it with that outcome.
struct DismissConsentPrompt {
  ConsentOutcome outcome = ConsentOutcome::Cancelled;
  bool operator==(const DismissConsentPrompt &) const = default;
};

}  // namespace session_action

// The fourteen actions, in the order the core declares them.
using SessionAction =
    std::variant<session_action::SendConnectReq, session_action::SendResume, session_action::ScheduleResume,
                 session_action::SendRenew, session_action::SendInputReset, session_action::StartPeerConnection,
                 session_action::RestartICE, session_action::ReissueWatches, session_action::TeardownPeerConnection,
                 session_action::ClearStoredSession, session_action::PromptForAccessCode, session_action::SendBye,
                 session_action::PromptForConsent, session_action::DismissConsentPrompt>;

// The action's name as the core writes it ("sendConnectReq", "restartICE", …).
std::string_view actionName(const SessionAction &action);

// The name and fields for a log or a console, with every access code and session token shown as
// "<redacted>", e.g. sendConnectReq(deviceID: 123456789, accessCode: <redacted>).
std::string redactedDescription(const SessionAction &action);

}  // namespace TolvaneCore
