// The system gestures a controller may ask the host to perform, by wire name. Matching is exact and
// case-sensitive.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace farhand {

enum class GestureName {
  missionControl,
  appExpose,
  showDesktop,
  launchpad,
  spotlight,
  appSwitcher,
  screenshotRegion,
  forceQuit,
  lockScreen,
};

inline constexpr std::array<GestureName, 9> allGestureNames{
    GestureName::missionControl,   GestureName::appExpose, GestureName::showDesktop,
    GestureName::launchpad,        GestureName::spotlight, GestureName::appSwitcher,
    GestureName::screenshotRegion, GestureName::forceQuit, GestureName::lockScreen};

std::string_view wireName(GestureName gesture);
// The label the gesture palette shows.
std::string_view displayName(GestureName gesture);
// The name of the symbol image shown beside the label.
std::string_view symbolName(GestureName gesture);
// Exact match of the wire name; none for any other text.
std::optional<GestureName> gestureFromWire(std::string_view text);

}  // namespace farhand
