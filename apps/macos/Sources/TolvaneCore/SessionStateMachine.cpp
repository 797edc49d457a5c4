#include "TolvaneCore/SessionStateMachine.h"

#include <algorithm>
#include <limits>

#include "tolvane_core.h"

namespace TolvaneCore {
namespace {

// One (pointer, length) text argument. A present empty text keeps a non-null pointer so that the
// core tells it apart from an absent one.
struct CoreText {
  const char *data;
  std::size_t size;
};

CoreText coreText(std::string_view text) { return {text.data() != nullptr ? text.data() : "", text.size()}; }

CoreText coreText(const std::optional<std::string_view> &text) { return text ? coreText(*text) : CoreText{nullptr, 0}; }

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
  call([](TolvaneSession *s) { return tolvane_session_state(s); });
}

SessionStateMachine::~SessionStateMachine() { tolvane_session_free(handle_); }

std::vector<SessionAction> SessionStateMachine::call(const std::function<char *(TolvaneSession *)> &exportCall) {
  lastRejection_.reset();
  char *replyText = exportCall(handle_);
  session_reply::CoreResponse response = session_reply::read(replyText);  // stops the process if unreadable
  tolvane_string_free(replyText);

  if (response.state) apply(*response.state);
  if (response.ok && response.state)
    return response.actions ? std::move(*response.actions) : std::vector<SessionAction>{};
  lastRejection_ = response.error.value_or("the shared core rejected the event");
  return {};
}

void SessionStateMachine::apply(const session_reply::CoreState &state) {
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

void SessionStateMachine::setConsentRequired(bool required) {
  call([&](TolvaneSession *s) { return tolvane_session_set_consent_required(s, required ? 1 : 0); });
}

void SessionStateMachine::setRememberedAccessCode(const std::optional<std::string> &accessCode) {
  const CoreText code = accessCode ? coreText(std::string_view(*accessCode)) : CoreText{nullptr, 0};
  call([&](TolvaneSession *s) { return tolvane_session_set_remembered_access_code(s, code.data, code.size); });
}

void SessionStateMachine::setRelayOnly(bool relayOnly) {
  call([&](TolvaneSession *s) { return tolvane_session_set_relay_only(s, relayOnly ? 1 : 0); });
}

std::vector<SessionAction> SessionStateMachine::connectRequested(std::string_view deviceID, std::string_view accessCode,
                                                                 bool remember) {
  const CoreText device = coreText(deviceID), code = coreText(accessCode);
  return call([&](TolvaneSession *s) {
    return tolvane_session_connect_requested(s, device.data, device.size, code.data, code.size, remember ? 1 : 0);
  });
}

std::vector<SessionAction> SessionStateMachine::sessionGranted(const SessionGrantLike &grant, CoreDate now) {
  const CoreText id = coreText(grant.sessionId()), token = coreText(grant.sessionToken()),
                 host = coreText(grant.hostDeviceId()), controller = coreText(grant.controllerDeviceId());
  return call([&](TolvaneSession *s) {
    return tolvane_session_granted(s, id.data, id.size, token.data, token.size, host.data, host.size, controller.data,
                                   controller.size, coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::pakeSucceeded(CoreDate now) {
  return call([&](TolvaneSession *s) { return tolvane_session_pake_succeeded(s, coreMilliseconds(now)); });
}

std::vector<SessionAction> SessionStateMachine::consentAnswered(bool allow, std::optional<std::string_view> promptID,
                                                                CoreDate now) {
  const CoreText prompt = coreText(promptID);
  return call([&](TolvaneSession *s) {
    return tolvane_session_consent_answered(s, allow ? 1 : 0, prompt.data, prompt.size, coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::iceServersArrived(std::string_view sessionID) {
  const CoreText id = coreText(sessionID);
  return call([&](TolvaneSession *s) { return tolvane_session_ice_servers_arrived(s, id.data, id.size); });
}

std::vector<SessionAction> SessionStateMachine::connectFailed(std::string_view code) {
  const CoreText text = coreText(code);
  return call([&](TolvaneSession *s) { return tolvane_session_connect_failed(s, text.data, text.size); });
}

std::vector<SessionAction> SessionStateMachine::signalingLost() {
  return call([](TolvaneSession *s) { return tolvane_session_signaling_lost(s); });
}

std::vector<SessionAction> SessionStateMachine::signalingAuthenticated(
    std::optional<std::string_view> activeSessionID) {
  const CoreText id = coreText(activeSessionID);
  return call([&](TolvaneSession *s) { return tolvane_session_signaling_authenticated(s, id.data, id.size); });
}

std::vector<SessionAction> SessionStateMachine::resumeSucceeded(const SessionTokenLike &answer, CoreDate now) {
  const CoreText id = coreText(answer.sessionId()), token = coreText(answer.sessionToken());
  return call([&](TolvaneSession *s) {
    return tolvane_session_resume_succeeded(s, id.data, id.size, token.data, token.size, coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::resumeFailed(std::string_view code, std::int64_t retryAfterSec) {
  const CoreText text = coreText(code);
  return call([&](TolvaneSession *s) {
    return tolvane_session_resume_failed(s, text.data, text.size, clampToInt32(retryAfterSec));
  });
}

void SessionStateMachine::renewSucceeded(const SessionTokenLike &answer, CoreDate now) {
  const CoreText id = coreText(answer.sessionId()), token = coreText(answer.sessionToken());
  call([&](TolvaneSession *s) {
    return tolvane_session_renew_succeeded(s, id.data, id.size, token.data, token.size, coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::renewFailed(std::string_view code, CoreDate) {
  const CoreText text = coreText(code);
  return call([&](TolvaneSession *s) { return tolvane_session_renew_failed(s, text.data, text.size); });
}

std::vector<SessionAction> SessionStateMachine::iceStateChanged(ICELinkState to, CoreDate now) {
  const CoreText state = coreText(rawValue(to));
  return call([&](TolvaneSession *s) {
    return tolvane_session_ice_state_changed(s, state.data, state.size, coreMilliseconds(now));
  });
}

std::vector<SessionAction> SessionStateMachine::tick(CoreDate now) {
  return call([&](TolvaneSession *s) { return tolvane_session_tick(s, coreMilliseconds(now)); });
}

std::vector<SessionAction> SessionStateMachine::closeLocally(std::string_view reason) {
  const CoreText text = coreText(reason);
  return call([&](TolvaneSession *s) { return tolvane_session_close_locally(s, text.data, text.size); });
}

std::vector<SessionAction> SessionStateMachine::userEnded(std::string_view reason) {
  const CoreText text = coreText(reason);
  return call([&](TolvaneSession *s) { return tolvane_session_user_ended(s, text.data, text.size); });
}

}  // namespace TolvaneCore
