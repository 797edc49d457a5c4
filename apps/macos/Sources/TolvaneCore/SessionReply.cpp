/*
 * Decodes the JSON text of a core session reply into a CoreResponse. read checks the outer object,
 * then readAction and readState pull their fields through the small optional and required readers.
 * A missing required field or a field of the wrong type ends the process through brokenContract
 * instead of raising, so callers have no decoding error to handle. A reply whose "ok" is false is
 * still a valid reply and is returned with its error text. Extra keys are ignored.
 */
#include "TolvaneCore/SessionReply.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

namespace TolvaneCore::session_reply {
namespace {

using Json = nlohmann::json;
using namespace session_action;

// The length goes in as an int for %.*s because a string_view need not end in a NUL. [[noreturn]]
// lets readPhase and readAction end in this call without returning a value.
[[noreturn]] void brokenContract(std::string_view what) {
  std::fprintf(stderr, "TolvaneCore: the shared core's session reply broke its contract (%.*s); stopping\n",
               static_cast<int>(what.size()), what.data());
  std::abort();
}

// Treats a missing key and an explicit null alike. The pointer refers into the given object, so it
// must not outlive that object.
const Json *field(const Json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Only absence gives nullopt; a value of another type, such as a number, stops the process.
std::optional<std::string> optionalText(const Json &object, const char *key) {
  const Json *value = field(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) brokenContract(std::string(key) + " is not a text");
  return value->get<std::string>();
}

// An empty string counts as present and is returned; only a missing or null field stops the
// process.
std::string requiredText(const Json &object, const char *key) {
  auto value = optionalText(object, key);
  if (!value) brokenContract(std::string(key) + " is missing");
  return std::move(*value);
}

// Absent, null, 0 and "true" all stop the process, so a missing flag is never taken for false.
bool requiredBool(const Json &object, const char *key) {
  const Json *value = field(object, key);
  if (value == nullptr || !value->is_boolean()) brokenContract(std::string(key) + " is not a boolean");
  return value->get<bool>();
}

std::optional<std::int64_t> optionalInteger(const Json &object, const char *key) {
  const Json *value = field(object, key);
  if (value == nullptr) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so 1 is handled here and -1 below.
  // 9223372036854775807 passes, but 9223372036854775808 stops the process, because it does not fit
  // the signed result.
  if (value->is_number_unsigned()) {
    if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      brokenContract(std::string(key) + " is out of range");
    }
    return static_cast<std::int64_t>(value->get<std::uint64_t>());
  }
  // 1.0 is a floating-point value to the parser and is refused, although it is a whole number. An
  // integer too large for 64 bits is parsed as floating point too, so it also stops here.
  if (!value->is_number_integer()) brokenContract(std::string(key) + " is not an integer");
  return value->get<std::int64_t>();
}

std::int64_t requiredInteger(const Json &object, const char *key) {
  auto value = optionalInteger(object, key);
  if (!value) brokenContract(std::string(key) + " is missing");
  return *value;
}

SessionPhase readPhase(const Json &object) {
  const std::string name = requiredText(object, "phase");
  if (name == "idle") return SessionPhase::idle();
  if (name == "connecting") return SessionPhase::connecting();
  if (name == "awaitingConsent") return SessionPhase::awaitingConsent();
  if (name == "live") return SessionPhase::live();
  if (name == "reconnecting") return SessionPhase::reconnecting();
  // The reason is optional: without one the phase is closed with an empty reason. In the other
  // phases a "closedReason" is not read.
  if (name == "closed") return SessionPhase::closed(optionalText(object, "closedReason").value_or(""));
  brokenContract("unknown phase");
}

CoreState readState(const Json &object) {
  if (!object.is_object()) brokenContract("state is not an object");
  CoreState state;
  state.role = sessionRoleFromText(requiredText(object, "role"));
  state.phase = readPhase(object);
  state.hasSession = requiredBool(object, "hasSession");
  state.signalingUp = requiredBool(object, "signalingUp");
  state.resumeInFlight = requiredBool(object, "resumeInFlight");
  state.relayOnly = requiredBool(object, "relayOnly");
  state.isOfferer = requiredBool(object, "isOfferer");
  const auto ice = iceLinkStateFromText(requiredText(object, "iceState"));
  if (!ice) brokenContract("unknown ICE state");
  state.iceState = *ice;
  state.consentRequired = requiredBool(object, "consentRequired");
  state.peerStarted = requiredBool(object, "peerStarted");
  // Unlike the flags above, the fields from here on may be absent or null and then stay empty.
  // Nothing compares them with hasSession.
  state.sessionId = optionalText(object, "sessionId");
  state.sessionToken = optionalText(object, "sessionToken");
  state.peerDeviceId = optionalText(object, "peerDeviceId");
  state.rememberedAccessCode = optionalText(object, "rememberedAccessCode");
  state.serverAdvertisedSessionId = optionalText(object, "serverAdvertisedSessionId");
  state.consentExpiresAtMs = optionalInteger(object, "consentExpiresAtMs");
  state.consentPromptId = optionalText(object, "consentPromptId");
  return state;
}

// The braces fill each action's members in declaration order, so the reads must follow the order
// in session_action. Swapping two texts, such as the session id and token, would still compile.
// The JSON keys end in "Id" where the members end in "ID".
SessionAction readAction(const Json &object) {
  if (!object.is_object()) brokenContract("an action is not an object");
  const std::string name = requiredText(object, "action");
  if (name == "sendConnectReq")
    return SendConnectReq{requiredText(object, "deviceId"), requiredText(object, "accessCode")};
  if (name == "sendResume") return SendResume{requiredText(object, "sessionId"), requiredText(object, "sessionToken")};
  if (name == "scheduleResume") return ScheduleResume{requiredInteger(object, "afterSec")};
  if (name == "sendRenew") return SendRenew{requiredText(object, "sessionId"), requiredText(object, "sessionToken")};
  if (name == "sendInputReset") return SendInputReset{};
  if (name == "startPeerConnection") return StartPeerConnection{requiredBool(object, "offerer")};
  if (name == "restartICE") return RestartICE{requiredBool(object, "relayOnly")};
  if (name == "reissueWatches") return ReissueWatches{};
  if (name == "teardownPeerConnection") return TeardownPeerConnection{};
  if (name == "clearStoredSession") return ClearStoredSession{};
  if (name == "promptForAccessCode") return PromptForAccessCode{requiredText(object, "reason")};
  if (name == "sendBye") return SendBye{requiredText(object, "sessionId"), requiredText(object, "reason")};
  if (name == "promptForConsent") {
    return PromptForConsent{coreDate(requiredInteger(object, "expiresAtMs")), requiredText(object, "promptId"),
                            requiredBool(object, "replacesPrevious")};
  }
  if (name == "dismissConsentPrompt") {
    const auto outcome = consentOutcomeFromText(requiredText(object, "outcome"));
    if (!outcome) brokenContract("unknown consent outcome");
    return DismissConsentPrompt{*outcome};
  }
  // Skipping an unknown action would let the caller perform the rest of the list with one step
  // missing.
  brokenContract("unknown action");
}

}  // namespace

CoreResponse read(const char *replyText) {
  if (replyText == nullptr) brokenContract("no answer text");
  // With the last argument false, the parser reports bad text as a discarded value instead of
  // throwing, so it ends in brokenContract like the other failures.
  const Json reply = Json::parse(replyText, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) brokenContract("not a JSON object");

  CoreResponse response;
  response.ok = requiredBool(reply, "ok");
  response.error = optionalText(reply, "error");
  if (const Json *actions = field(reply, "actions")) {
    if (!actions->is_array()) brokenContract("actions is not a list");
    // Filled before the loop so that an empty list stays distinct from no list: "actions": []
    // gives an empty vector, while a missing or null "actions" gives nullopt.
    response.actions.emplace();
    // Keeps the order of the reply, which is the order in which the caller performs the actions.
    for (const auto &action : *actions)
      response.actions->push_back(readAction(action));
  }
  if (const Json *state = field(reply, "state")) response.state = readState(*state);
  return response;
}

}  // namespace TolvaneCore::session_reply
