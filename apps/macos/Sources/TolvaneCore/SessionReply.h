// Reading the session family's replies: {"ok", "error"?, "actions"?, "state"?}.
//
// Used only by SessionStateMachine. The core answers every session call with readable JSON that
// carries known names and every field an action needs; anything else is a broken internal
// contract, and reading it stops the process (a message without the reply's content goes to
// standard error first, since replies carry tokens and access codes) rather than let the caller
// run on with a wrong mirror.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneCore/ICELinkState.h"
#include "TolvaneCore/SessionAction.h"
#include "TolvaneCore/SessionPhase.h"
#include "TolvaneCore/SessionRole.h"

namespace TolvaneCore::session_reply {

// The core's state object. Optional texts are none when missing or null.
struct CoreState {
  std::optional<SessionRole> role;  // none when the core named a role this build does not know
  SessionPhase phase = SessionPhase::idle();
  bool hasSession = false;
  bool signalingUp = false;
  bool resumeInFlight = false;
  bool relayOnly = false;
  bool isOfferer = false;
  ICELinkState iceState = ICELinkState::New;
  bool consentRequired = false;
  bool peerStarted = false;
  std::optional<std::string> sessionId;
  std::optional<std::string> sessionToken;
  std::optional<std::string> peerDeviceId;
  std::optional<std::string> rememberedAccessCode;
  std::optional<std::string> serverAdvertisedSessionId;
  std::optional<std::int64_t> consentExpiresAtMs;
  std::optional<std::string> consentPromptId;
};

struct CoreResponse {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<std::vector<SessionAction>> actions;
  std::optional<CoreState> state;
};

// Reads one reply text; stops the process on a null or unreadable one.
CoreResponse read(const char *replyText);

}  // namespace TolvaneCore::session_reply
