// What each system gesture does on the host, and the gestures the palette offers. Pure.
//
// One table for every host: the controller writes the palette's help from it and cannot know the
// host's desktop, so each gesture is the chord the common desktops of this platform bind to it
// (Super alone for the overview, Alt-F2 for the run-command dialog, Print for the screenshot tool,
// and so on). No entry sends a chord that switches the keyboard layout or a window's full-screen
// state. Opening an application stays an action the sink performs, though no gesture here uses it.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "FarHandCore/Input/GestureAction.h"
#include "FarHandCore/Input/GestureName.h"

namespace farhand {

struct GestureCatalog {
  // Offered by the palette, in this order; lockScreen is performed when asked but not offered.
  static constexpr std::array<GestureName, 8> palette{
      GestureName::missionControl, GestureName::appExpose,   GestureName::showDesktop,      GestureName::launchpad,
      GestureName::spotlight,      GestureName::appSwitcher, GestureName::screenshotRegion, GestureName::forceQuit};

  static GestureAction action(GestureName gesture);
  static std::vector<InjectedEvent> events(GestureName gesture) { return action(gesture).events(); }
};

}  // namespace farhand
