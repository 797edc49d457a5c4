/*
 * Looks up an action's export name in a table indexed by the variant's alternative, so the names
 * must stand in the variant's declared order.
 */
#include "fh_session/action.h"

#include <array>

namespace fh_session {
namespace {

// A name left out at the end still compiles and reads as an empty view.
constexpr std::array<std::string_view, std::variant_size_v<SessionAction>> kNames{
    "sendConnectReq",         "sendResume",          "scheduleResume",      "sendRenew",
    "sendInputReset",         "startPeerConnection", "restartICE",          "reissueWatches",
    "teardownPeerConnection", "clearStoredSession",  "promptForAccessCode", "sendBye",
    "promptForConsent",       "dismissConsentPrompt"};

}  // namespace

std::string_view action_name(const SessionAction &action) { return kNames.at(action.index()); }

}  // namespace fh_session
