// The requests the session state machine hands back to its caller, one list per input, to be
// performed in list order. Pure values with value equality.
//
// Several actions carry an access code or a session token: never log one as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fh_session/vocabulary.h"

namespace fh_session {

namespace action {

// Send a connect request for the host with that Device ID, proving that access code.
struct SendConnectReq {
  std::string deviceId;
  std::string accessCode;
  bool operator==(const SendConnectReq &) const = default;
};
// Ask the service to resume the held session with its token.
struct SendResume {
  std::string sessionId;
  std::string sessionToken;
  bool operator==(const SendResume &) const = default;
};
// Run tick once more after that many seconds; a resume is pending meanwhile.
struct ScheduleResume {
  std::int32_t afterSec = 1;
  bool operator==(const ScheduleResume &) const = default;
};
// Ask the service to renew the session token.
struct SendRenew {
  std::string sessionId;
  std::string sessionToken;
  bool operator==(const SendRenew &) const = default;
};
// Release every key and button held down for the session, here and at the peer.
struct SendInputReset {
  bool operator==(const SendInputReset &) const = default;
};
// Create the session's peer connection; the offerer creates the offer.
struct StartPeerConnection {
  bool offerer = false;
  bool operator==(const StartPeerConnection &) const = default;
};
// Restart ICE, with relay candidates only when relayOnly.
struct RestartIce {
  bool relayOnly = false;
  bool operator==(const RestartIce &) const = default;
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
// Tell the peer, through the service, that the session ends.
struct SendBye {
  std::string sessionId;
  std::string reason;
  bool operator==(const SendBye &) const = default;
};
// Show the host's user the consent prompt until expiresAtMs (milliseconds since 1970).
struct PromptForConsent {
  std::int64_t expiresAtMs = 0;
  std::string promptId;
  bool replacesPrevious = false;
  bool operator==(const PromptForConsent &) const = default;
};
// Take the consent prompt away, ending it with that outcome.
struct DismissConsentPrompt {
  ConsentOutcome outcome = ConsentOutcome::Cancelled;
  bool operator==(const DismissConsentPrompt &) const = default;
};

}  // namespace action

// The fourteen actions, in their declared order.
using SessionAction =
    std::variant<action::SendConnectReq, action::SendResume, action::ScheduleResume, action::SendRenew,
                 action::SendInputReset, action::StartPeerConnection, action::RestartIce, action::ReissueWatches,
                 action::TeardownPeerConnection, action::ClearStoredSession, action::PromptForAccessCode,
                 action::SendBye, action::PromptForConsent, action::DismissConsentPrompt>;

using SessionActions = std::vector<SessionAction>;

// The action's name as the session exports write it ("sendConnectReq", "restartICE", …).
std::string_view action_name(const SessionAction &action);

}  // namespace fh_session
