/*
 * Keeps the wire name, label and symbol of each gesture in one table and searches it in both
 * directions. The three name functions go from gesture to text through textOf(); gestureFromWire()
 * goes from text to gesture.
 */
#include "FarHandCore/Input/GestureName.h"

namespace farhand {

namespace {
struct GestureText {
  GestureName gesture;
  std::string_view wire;
  std::string_view display;
  std::string_view symbol;
};

// The views point at string literals, so returned texts stay valid for the life of the program. A
// new gesture needs a row here and a larger array size.
constexpr std::array<GestureText, 9> kGestures{{
    {GestureName::missionControl, "mission_control", "Overview", "square.grid.3x2"},
    {GestureName::appExpose, "app_expose", "Windows of This App", "rectangle.stack"},
    {GestureName::showDesktop, "show_desktop", "Show Desktop", "menubar.dock.rectangle"},
    {GestureName::launchpad, "launchpad", "Show Applications", "square.grid.3x3.fill"},
    {GestureName::spotlight, "spotlight", "Run a Command", "magnifyingglass"},
    {GestureName::appSwitcher, "app_switcher", "Switch Applications", "rectangle.2.swap"},
    {GestureName::screenshotRegion, "screenshot_region", "Screenshot", "camera.viewfinder"},
    {GestureName::forceQuit, "force_quit", "Close Window", "xmark.octagon"},
    {GestureName::lockScreen, "lock_screen", "Lock Screen", "lock.fill"},
}};

const GestureText &textOf(GestureName gesture) {
  for (const auto &entry : kGestures) {
    if (entry.gesture == gesture) return entry;
  }
  // A gesture without a row would get the texts of the first one, "mission_control", instead of
  // failing.
  return kGestures.front();
}
}  // namespace

std::string_view wireName(GestureName gesture) { return textOf(gesture).wire; }
std::string_view displayName(GestureName gesture) { return textOf(gesture).display; }
std::string_view symbolName(GestureName gesture) { return textOf(gesture).symbol; }

// None is the normal answer for a name this table does not know, so callers must test the result.
std::optional<GestureName> gestureFromWire(std::string_view text) {
  for (const auto &entry : kGestures) {
    if (entry.wire == text) return entry.gesture;
  }
  return std::nullopt;
}

}  // namespace farhand
