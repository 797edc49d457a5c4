/*
 * Forwards session events to the shared core's state machine and hands back the actions it answers
 * with. Inputs that carry text go through callWithTexts(), the rest straight to call(). Either way
 * call() reads the reply, frees it, refreshes the mirror through apply() and only then returns the
 * actions. No session rule is decided here: after construction the mirror changes only by what a
 * reply carries, and a refusal is found in lastRejection(), which the next call clears.
 */
#include "TolvaneCore/SessionStateMachine.h"

#include <algorithm>
#include <limits>

#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

using Args = std::vector<CoreBytes>;

// A plain narrowing cast would wrap: 3000000000 would turn into -1294967296. Held to the range it
// becomes 2147483647, while values already in range, negative ones included, pass unchanged.
std::int32_t clampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

SessionStateMachine::SessionStateMachine(SessionRole role, CoreSeconds iceRestartDelay, CoreSeconds iceFailureGrace,
                                         CoreSeconds renewInterval)
    : handle_(tolvane_session_new(role == SessionRole::Controller ? 1 : 0, coreMilliseconds(iceRestartDelay),
                                  coreMilliseconds(iceFailureGrace), coreMilliseconds(renewInterval))),
      iceRestartDelay_(iceRestartDelay),
      iceFailureGrace_(iceFailureGrace),
      renewInterval_(renewInterval),
      role_(role) {
  // Fills the mirror from the new machine, so the getters show the core's own state before any
  // input arrives. It runs in the body because apply() assigns members that must be initialised
  // first.
  call([](TolvaneSession *s) { return tolvane_session_state(s); });
}

SessionStateMachine::~SessionStateMachine() { tolvane_session_free(handle_); }

// Runs one export on the handle and turns its reply into actions. The reply text belongs to this
// method, which frees it, so the callable passed in must not.
std::vector<SessionAction> SessionStateMachine::call(const std::function<char *(TolvaneSession *)> &exportCall) {
  lastRejection_.reset();
  char *replyText = exportCall(handle_);
  session_reply::CoreResponse response = session_reply::read(replyText);  // stops the process if unreadable
  // Freed only after read() has built its result from the text; replyText must not be used from
  // here on.
  tolvane_string_free(replyText);

  // Comes before the ok test so that a refusal carrying a state still updates the mirror, and
  // before the return so that callers perform the actions against the new state.
  if (response.state) apply(*response.state);
  // Acceptance needs both ok and a state. A reply with ok but no state leaves the mirror as it
  // was, drops its actions and counts as a rejection, with the stock sentence if it has no error
  // text.
  if (response.ok && response.state)
    return response.actions ? std::move(*response.actions) : std::vector<SessionAction>{};
  lastRejection_ = response.error.value_or("the shared core rejected the event");
  return {};
}

// Replaces the mirror instead of merging into it: an optional value missing from the reply clears
// the old one, so a session token does not outlast the state that held it. A newly mirrored field
// must be copied here too, or it keeps its initial value.
void SessionStateMachine::apply(const session_reply::CoreState &state) {
  // The role is the exception to that replacement: role_ has no empty form, so an unknown role
  // leaves the last known one in place.
  if (state.role) role_ = *state.role;
  phase_ = state.phase;
  iceState_ = state.iceState;
  hasSession_ = state.hasSession;
  signalingUp_ = state.signalingUp;
  resumeInFlight_ = state.resumeInFlight;
  relayOnly_ = state.relayOnly;
  isOfferer_ = state.isOfferer;
  peerStarted_ = state.peerStarted;
  sessionID_ = state.sessionId;
  sessionToken_ = state.sessionToken;
  peerDeviceID_ = state.peerDeviceId;
  serverAdvertisedSessionID_ = state.serverAdvertisedSessionId;
  consentPromptID_ = state.consentPromptId;
  storedRememberedAccessCode_ = state.rememberedAccessCode;
  storedConsentRequired_ = state.consentRequired;
  consentExpiresAt_ = state.consentExpiresAtMs ? std::optional(coreDate(*state.consentExpiresAtMs)) : std::nullopt;
}

// The returned actions are dropped, here and in the other setters, so a refusal shows only in
// lastRejection().
void SessionStateMachine::setConsentRequired(bool required) {
  call([&](TolvaneSession *s) { return tolvane_session_set_consent_required(s, required ? 1 : 0); });
}

void SessionStateMachine::setRememberedAccessCode(const std::optional<std::string> &accessCode) {
  callWithTexts({accessCode ? CoreBoundary::Text(*accessCode) : std::nullopt}, [](TolvaneSession *s, const Args &a) {
    return tolvane_session_set_remembered_access_code(s, a[0].chars(), a[0].size());
  });
}

void SessionStateMachine::setRelayOnly(bool relayOnly) {
  call([&](TolvaneSession *s) { return tolvane_session_set_relay_only(s, relayOnly ? 1 : 0); });
}

std::vector<SessionAction> SessionStateMachine::connectRequested(std::string_view deviceID, std::string_view accessCode,
                                                                 bool remember) {
  // The order of the list fixes the indices below: a[0] is the device, a[1] the access code. The
  // compiler cannot catch a swap, as both are texts.
  return callWithTexts({deviceID, accessCode}, [&](TolvaneSession *s, const Args &a) {
    return tolvane_session_connect_requested(s, a[0].chars(), a[0].size(), a[1].chars(), a[1].size(), remember ? 1 : 0);
  });
}

std::vector<SessionAction> SessionStateMachine::sessionGranted(const SessionGrantLike &grant, CoreDate now) {
  return callWithTexts({grant.sessionId(), grant.sessionToken(), grant.hostDeviceId(), grant.controllerDeviceId()},
                       [&](TolvaneSession *s, const Args &a) {
                         return tolvane_session_granted(s, a[0].chars(), a[0].size(), a[1].chars(), a[1].size(),
                                                        a[2].chars(), a[2].size(), a[3].chars(), a[3].size(),
                                                        coreMilliseconds(now));
                       });
}

std::vector<SessionAction> SessionStateMachine::pakeSucceeded(CoreDate now) {
  return call([&](TolvaneSession *s) { return tolvane_session_pake_succeeded(s, coreMilliseconds(now)); });
}

std::vector<SessionAction> SessionStateMachine::consentAnswered(bool allow, std::optional<std::string_view> promptID,
                                                                CoreDate now) {
  return callWithTexts({promptID}, [&](TolvaneSession *s, const Args &a) {
    return tolvane_session_consent_answered(s, allow ? 1 : 0, a[0].chars(), a[0].size(), coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::iceServersArrived(std::string_view sessionID) {
  return callWithTexts({sessionID}, [](TolvaneSession *s, const Args &a) {
    return tolvane_session_ice_servers_arrived(s, a[0].chars(), a[0].size());
  });
}

std::vector<SessionAction> SessionStateMachine::connectFailed(std::string_view code) {
  return callWithTexts({code}, [](TolvaneSession *s, const Args &a) {
    return tolvane_session_connect_failed(s, a[0].chars(), a[0].size());
  });
}

std::vector<SessionAction> SessionStateMachine::signalingLost() {
  return call([](TolvaneSession *s) { return tolvane_session_signaling_lost(s); });
}

std::vector<SessionAction> SessionStateMachine::signalingAuthenticated(
    std::optional<std::string_view> activeSessionID) {
  return callWithTexts({activeSessionID}, [](TolvaneSession *s, const Args &a) {
    return tolvane_session_signaling_authenticated(s, a[0].chars(), a[0].size());
  });
}

std::vector<SessionAction> SessionStateMachine::resumeSucceeded(const SessionTokenLike &answer, CoreDate now) {
  return callWithTexts({answer.sessionId(), answer.sessionToken()}, [&](TolvaneSession *s, const Args &a) {
    return tolvane_session_resume_succeeded(s, a[0].chars(), a[0].size(), a[1].chars(), a[1].size(),
                                            coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::resumeFailed(std::string_view code, std::int64_t retryAfterSec) {
  return callWithTexts({code}, [&](TolvaneSession *s, const Args &a) {
    return tolvane_session_resume_failed(s, a[0].chars(), a[0].size(), clampToInt32(retryAfterSec));
  });
}

// Returns nothing, so a refused renewal is seen only through lastRejection().
void SessionStateMachine::renewSucceeded(const SessionTokenLike &answer, CoreDate now) {
  callWithTexts({answer.sessionId(), answer.sessionToken()}, [&](TolvaneSession *s, const Args &a) {
    return tolvane_session_renew_succeeded(s, a[0].chars(), a[0].size(), a[1].chars(), a[1].size(),
                                           coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::renewFailed(std::string_view code, CoreDate) {
  return callWithTexts({code}, [](TolvaneSession *s, const Args &a) {
    return tolvane_session_renew_failed(s, a[0].chars(), a[0].size());
  });
}

std::vector<SessionAction> SessionStateMachine::iceStateChanged(ICELinkState to, CoreDate now) {
  return callWithTexts({rawValue(to)}, [&](TolvaneSession *s, const Args &a) {
    return tolvane_session_ice_state_changed(s, a[0].chars(), a[0].size(), coreMilliseconds(now));
  });
}

// No clock is read and no timer runs here: the caller supplies the moment and decides how often to
// ask.
std::vector<SessionAction> SessionStateMachine::tick(CoreDate now) {
  return call([&](TolvaneSession *s) { return tolvane_session_tick(s, coreMilliseconds(now)); });
}

std::vector<SessionAction> SessionStateMachine::closeLocally(std::string_view reason) {
  return callWithTexts({reason}, [](TolvaneSession *s, const Args &a) {
    return tolvane_session_close_locally(s, a[0].chars(), a[0].size());
  });
}

std::vector<SessionAction> SessionStateMachine::userEnded(std::string_view reason) {
  return callWithTexts({reason}, [](TolvaneSession *s, const Args &a) {
    return tolvane_session_user_ended(s, a[0].chars(), a[0].size());
  });
}

}  // namespace TolvaneCore
