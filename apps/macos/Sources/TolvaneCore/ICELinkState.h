// The state of the peer connection's ICE transport as the session sees it.
#pragma once

#include <optional>
#include <string_view>

namespace TolvaneCore {

enum class ICELinkState { New, Checking, Connected, Completed, Disconnected, Failed, Closed };

// "new", "checking", "connected", "completed", "disconnected", "failed", "closed"; reading is
// exact and case-sensitive, any other text is no state.
std::optional<ICELinkState> iceLinkStateFromText(std::string_view text);
std::string_view rawValue(ICELinkState state);
// True for Connected and Completed only.
bool isUp(ICELinkState state);

}  // namespace TolvaneCore
