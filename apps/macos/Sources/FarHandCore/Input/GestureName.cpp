#include "FarHandCore/Input/GestureName.h"

namespace farhand {

namespace {
struct GestureText {
  GestureName gesture;
  std::string_view wire;
  std::string_view display;
  std::string_view symbol;
};

constexpr std::array<GestureText, 9> kGestures{{
    {GestureName::missionControl, "mission_control", "Mission Control", "square.grid.3x2"},
    {GestureName::appExpose, "app_expose", "App Expos\u00e9", "rectangle.stack"},
    {GestureName::showDesktop, "show_desktop", "Show Desktop", "menubar.dock.rectangle"},
    {GestureName::launchpad, "launchpad", "Launchpad", "square.grid.3x3.fill"},
    {GestureName::spotlight, "spotlight", "Spotlight", "magnifyingglass"},
    {GestureName::appSwitcher, "app_switcher", "App Switcher", "command"},
    {GestureName::screenshotRegion, "screenshot_region", "Screenshot Region", "camera.viewfinder"},
    {GestureName::forceQuit, "force_quit", "Force Quit", "xmark.octagon"},
    {GestureName::lockScreen, "lock_screen", "Lock Screen", "lock.fill"},
}};

const GestureText &textOf(GestureName gesture) {
  for (const auto &entry : kGestures) {
    if (entry.gesture == gesture) return entry;
  }
  return kGestures.front();
}
}  // namespace

std::string_view wireName(GestureName gesture) { return textOf(gesture).wire; }
std::string_view displayName(GestureName gesture) { return textOf(gesture).display; }
std::string_view symbolName(GestureName gesture) { return textOf(gesture).symbol; }

std::optional<GestureName> gestureFromWire(std::string_view text) {
  for (const auto &entry : kGestures) {
    if (entry.wire == text) return entry.gesture;
  }
  return std::nullopt;
}

}  // namespace farhand
