/*
 * One table serves both directions, so reading and writing a state use the same text.
 */
#include "TolvaneCore/ICELinkState.h"

#include <array>
#include <utility>

namespace TolvaneCore {
namespace {

// A new state needs a row here and a larger array size; without a row, rawValue returns an empty
// text for it.
constexpr std::array<std::pair<ICELinkState, std::string_view>, 7> kTexts{{
    {ICELinkState::New, "new"},
    {ICELinkState::Checking, "checking"},
    {ICELinkState::Connected, "connected"},
    {ICELinkState::Completed, "completed"},
    {ICELinkState::Disconnected, "disconnected"},
    {ICELinkState::Failed, "failed"},
    {ICELinkState::Closed, "closed"},
}};

}  // namespace

std::optional<ICELinkState> iceLinkStateFromText(std::string_view text) {
  for (const auto &[state, name] : kTexts) {
    if (name == text) return state;
  }
  return std::nullopt;
}

std::string_view rawValue(ICELinkState state) {
  for (const auto &[candidate, name] : kTexts) {
    if (candidate == state) return name;
  }
  return {};
}

// ICE moves from Connected to Completed when its checks finish, so testing Connected alone would
// report a working link as down.
bool isUp(ICELinkState state) { return state == ICELinkState::Connected || state == ICELinkState::Completed; }

}  // namespace TolvaneCore
