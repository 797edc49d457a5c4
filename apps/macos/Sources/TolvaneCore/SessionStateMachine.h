// The face of the shared core's session state machine for the rest of the application.
//
// Owns one core machine for its whole life. Offers one method per input in the application's
// own types, turns every answer of the core into the list of actions to perform in order, and
// keeps a plain copy (the mirror) of the core's state that callers read without calling the core.
// Between calls the mirror equals the core's state as of the last answer.
//
// A refused input (a malformed argument, or one the machine's checks refuse) returns no actions
// and leaves its sentence in lastRejection(); the mirror still takes the state that came with the
// refusal. lastRejection() describes only the most recent call. A reply the wrapper cannot read
// is a broken internal contract and stops the process.
//
// Not synchronised: used from one thread (the main thread). Not copyable or movable. The mirror
// holds the session token and the remembered access code: never log it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneCore/CoreBoundary.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/ICELinkState.h"
#include "TolvaneCore/SessionAction.h"
#include "TolvaneCore/SessionGrantLike.h"
#include "TolvaneCore/SessionPhase.h"
#include "TolvaneCore/SessionReply.h"
#include "TolvaneCore/SessionRole.h"
#include "TolvaneCore/SessionTokenLike.h"

struct TolvaneSession;

namespace TolvaneCore {

class SessionStateMachine final {
 public:
  // The intervals are finite; each becomes whole milliseconds (halves away from zero).
  SessionStateMachine(SessionRole role, CoreSeconds iceRestartDelay, CoreSeconds iceFailureGrace,
                      CoreSeconds renewInterval);
  ~SessionStateMachine();
  SessionStateMachine(const SessionStateMachine &) = delete;
  SessionStateMachine &operator=(const SessionStateMachine &) = delete;

  CoreSeconds iceRestartDelay() const { return iceRestartDelay_; }
  CoreSeconds iceFailureGrace() const { return iceFailureGrace_; }
  CoreSeconds renewInterval() const { return renewInterval_; }

  // The mirror.
  SessionRole role() const { return role_; }
  const SessionPhase &phase() const { return phase_; }
  const std::optional<std::string> &sessionID() const { return sessionID_; }
  const std::optional<std::string> &sessionToken() const { return sessionToken_; }
  const std::optional<std::string> &peerDeviceID() const { return peerDeviceID_; }
  bool signalingUp() const { return signalingUp_; }
  ICELinkState iceState() const { return iceState_; }
  bool resumeInFlight() const { return resumeInFlight_; }
  bool relayOnly() const { return relayOnly_; }
  bool hasSession() const { return hasSession_; }
  bool isOfferer() const { return isOfferer_; }
  const std::optional<std::string> &serverAdvertisedSessionID() const { return serverAdvertisedSessionID_; }
  const std::optional<CoreDate> &consentExpiresAt() const { return consentExpiresAt_; }
  const std::optional<std::string> &consentPromptID() const { return consentPromptID_; }
  bool peerStarted() const { return peerStarted_; }

  // Why the last call was refused; none after an accepted one.
  const std::optional<std::string> &lastRejection() const { return lastRejection_; }

  // Read the mirror; setting writes through the core.
  bool consentRequired() const { return storedConsentRequired_; }
  void setConsentRequired(bool required);
  const std::optional<std::string> &rememberedAccessCode() const { return storedRememberedAccessCode_; }
  void setRememberedAccessCode(const std::optional<std::string> &accessCode);
  // The relay-only preference; the current session follows it at once.
  void setRelayOnly(bool relayOnly);

  // The inputs; each returns the actions to perform, in order.
  std::vector<SessionAction> connectRequested(std::string_view deviceID, std::string_view accessCode, bool remember);
  std::vector<SessionAction> sessionGranted(const SessionGrantLike &grant, CoreDate now);
  std::vector<SessionAction> pakeSucceeded(CoreDate now);
  std::vector<SessionAction> consentAnswered(bool allow, std::optional<std::string_view> promptID, CoreDate now);
  std::vector<SessionAction> iceServersArrived(std::string_view sessionID);
  std::vector<SessionAction> connectFailed(std::string_view code);
  std::vector<SessionAction> signalingLost();
  std::vector<SessionAction> signalingAuthenticated(std::optional<std::string_view> activeSessionID);
  std::vector<SessionAction> resumeSucceeded(const SessionTokenLike &answer, CoreDate now);
  // retryAfterSec is held to the signed 32-bit range.
  std::vector<SessionAction> resumeFailed(std::string_view code, std::int64_t retryAfterSec);
  // The core never asks for actions here.
  void renewSucceeded(const SessionTokenLike &answer, CoreDate now);
  // `now` is accepted for symmetry with renewSucceeded; the core does not need it.
  std::vector<SessionAction> renewFailed(std::string_view code, CoreDate now);
  std::vector<SessionAction> iceStateChanged(ICELinkState to, CoreDate now);
  std::vector<SessionAction> tick(CoreDate now);
  std::vector<SessionAction> closeLocally(std::string_view reason);
  std::vector<SessionAction> userEnded(std::string_view reason);

 private:
  std::vector<SessionAction> call(const std::function<char *(TolvaneSession *)> &exportCall);
  // Passes the texts through CoreBoundary::withText (absent stays absent) and runs call().
  template <typename ExportCall>
  std::vector<SessionAction> callWithTexts(const std::vector<CoreBoundary::Text> &texts, ExportCall &&exportCall) {
    return CoreBoundary::withText(texts, [&](const std::vector<CoreBytes> &arguments) {
      return call([&](TolvaneSession *session) { return exportCall(session, arguments); });
    });
  }
  void apply(const session_reply::CoreState &state);

  TolvaneSession *handle_;
  CoreSeconds iceRestartDelay_;
  CoreSeconds iceFailureGrace_;
  CoreSeconds renewInterval_;
  SessionRole role_;
  SessionPhase phase_ = SessionPhase::idle();
  std::optional<std::string> sessionID_;
  std::optional<std::string> sessionToken_;
  std::optional<std::string> peerDeviceID_;
  bool signalingUp_ = false;
  ICELinkState iceState_ = ICELinkState::New;
  bool resumeInFlight_ = false;
  bool relayOnly_ = false;
  bool hasSession_ = false;
  bool isOfferer_ = false;
  std::optional<std::string> serverAdvertisedSessionID_;
  std::optional<CoreDate> consentExpiresAt_;
  std::optional<std::string> consentPromptID_;
  bool peerStarted_ = false;
  bool storedConsentRequired_ = false;
  std::optional<std::string> storedRememberedAccessCode_;
  std::optional<std::string> lastRejection_;
};

}  // namespace TolvaneCore
