// What each system gesture does on the host, and the gestures the palette offers. Pure.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "FarHandCore/Input/GestureAction.h"
#include "FarHandCore/Input/GestureName.h"

namespace farhand {

struct GestureCatalog {
  static constexpr std::string_view launchpadPath = "/System/Applications/Launchpad.app";

  // Offered by the palette, in this order; lockScreen is performed when asked but not offered.
  static constexpr std::array<GestureName, 8> palette{
      GestureName::missionControl, GestureName::appExpose,   GestureName::showDesktop,      GestureName::launchpad,
      GestureName::spotlight,      GestureName::appSwitcher, GestureName::screenshotRegion, GestureName::forceQuit};

  static GestureAction action(GestureName gesture);
  static std::vector<InjectedEvent> events(GestureName gesture) { return action(gesture).events(); }
};

}  // namespace farhand
