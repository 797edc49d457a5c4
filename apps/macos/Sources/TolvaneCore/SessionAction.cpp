/*
 * Turns an action into text. actionName looks the name up by the variant's index, and
 * redactedDescription adds the fields, replacing access codes and session tokens with a fixed
 * mark. The lookup depends on the order of the variant's alternatives, while the visitor selects
 * by type and does not.
 */
#include "TolvaneCore/SessionAction.h"

#include <array>
#include <cstdio>
#include <type_traits>

namespace TolvaneCore {
namespace {

constexpr std::string_view kRedacted = "<redacted>";

// Each position is a variant index: RestartICE is alternative 6, so "restartICE" must be element
// 6. The size follows the variant, so a surplus name does not compile, but a missing one leaves an
// empty name at the end and swapped names go unnoticed.
constexpr std::array<std::string_view, std::variant_size_v<SessionAction>> kNames{
    "sendConnectReq",         "sendResume",          "scheduleResume",      "sendRenew",
    "sendInputReset",         "startPeerConnection", "restartICE",          "reissueWatches",
    "teardownPeerConnection", "clearStoredSession",  "promptForAccessCode", "sendBye",
    "promptForConsent",       "dismissConsentPrompt"};

std::string flag(bool value) { return value ? "true" : "false"; }

std::string milliseconds(CoreDate date) { return std::to_string(coreMilliseconds(date)) + " ms"; }

}  // namespace

// A variant left without a value has the index variant_npos, for which at() throws instead of
// reading outside the table.
std::string_view actionName(const SessionAction &action) { return kNames.at(action.index()); }

std::string redactedDescription(const SessionAction &any) {
  using namespace session_action;
  const std::string name(actionName(any));
  return std::visit(
      [&name](const auto &a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, SendConnectReq>) {
          return name + "(deviceID: " + a.deviceID + ", accessCode: " + std::string(kRedacted) + ")";
        } else if constexpr (std::is_same_v<A, SendResume> || std::is_same_v<A, SendRenew>) {
          return name + "(sessionID: " + a.sessionID + ", sessionToken: " + std::string(kRedacted) + ")";
        } else if constexpr (std::is_same_v<A, ScheduleResume>) {
          return name + "(afterSec: " + std::to_string(a.afterSec) + ")";
        } else if constexpr (std::is_same_v<A, StartPeerConnection>) {
          return name + "(offerer: " + flag(a.offerer) + ")";
        } else if constexpr (std::is_same_v<A, RestartICE>) {
          return name + "(relayOnly: " + flag(a.relayOnly) + ")";
        } else if constexpr (std::is_same_v<A, PromptForAccessCode>) {
          return name + "(reason: " + a.reason + ")";
        } else if constexpr (std::is_same_v<A, SendBye>) {
          return name + "(sessionID: " + a.sessionID + ", reason: " + a.reason + ")";
        } else if constexpr (std::is_same_v<A, PromptForConsent>) {
          return name + "(expiresAt: " + milliseconds(a.expiresAt) + ", promptID: " + a.promptID +
                 ", replacesPrevious: " + flag(a.replacesPrevious) + ")";
        } else if constexpr (std::is_same_v<A, DismissConsentPrompt>) {
          return name + "(outcome: " + std::string(rawValue(a.outcome)) + ")";
        } else {
          // Actions without a branch above show their name alone. A new action with fields also
          // lands here until it gets a branch, so its fields stay out of the text by default.
          return name;
        }
      },
      any);
}

}  // namespace TolvaneCore
