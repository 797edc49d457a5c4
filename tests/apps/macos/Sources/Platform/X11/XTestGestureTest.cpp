// Every gesture as a host performs it on a real X server (run under tests/support/with-xvfb.sh):
// the catalogue's events posted through the XTest sink a host session uses, and the keys the X
// server then delivers, watched through a listen-only recording (XRecord) as the development input
// self-test watches them: which keys go down and up, in order, and the modifiers held at the main
// key.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <string>
#include <vector>

#include "FarHandCore/Input/GestureCatalog.h"
#include "Platform/X11/XRecordObserver.h"
#include "Platform/X11/XTestEventSink.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace farhand::platform {
namespace {

using Kind = XRecordObserver::Kind;

// X key codes (evdev + 8) of the keys the gestures use.
constexpr unsigned kSuper = 133, kAlt = 64, kGrave = 49, kD = 40, kA = 38, kF2 = 68, kTab = 23, kPrint = 107, kF4 = 70,
                   kL = 46;
// X state bits at the main key.
constexpr unsigned kAltMask = 1u << 3, kSuperMask = XRecordObserver::superMask;

struct Stroke {
  bool press;
  unsigned keycode;
  bool operator==(const Stroke &) const = default;
};

std::string describe(const std::vector<Stroke> &strokes) {
  std::string text;
  for (const Stroke &stroke : strokes)
    text += (stroke.press ? "+" : "-") + std::to_string(stroke.keycode) + " ";
  return text;
}

class GestureOnTheDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "gesture-test";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) application_ = std::make_unique<QCoreApplication>(argc, argv);
    observer_.onEvent = [this](const XRecordObserver::Event &event) {
      if (event.kind == Kind::keyPress || event.kind == Kind::keyRelease) {
        strokes_.push_back({event.kind == Kind::keyPress, event.detail});
        states_.push_back(event.state);
      }
    };
    ASSERT_TRUE(observer_.start()) << "no display, or no RECORD extension";
  }

  // Posts the gesture as one batch and collects the key strokes until `expected` many arrived or
  // five seconds passed.
  std::vector<Stroke> perform(GestureName gesture, std::size_t expected) {
    strokes_.clear();
    states_.clear();
    sink_.post(GestureCatalog::events(gesture));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (strokes_.size() < expected && std::chrono::steady_clock::now() < deadline) {
      // The server hands over what it recorded when it next writes to a client: a round trip on
      // the observer's own connection makes it do so now.
      (void)observer_.pointerPosition();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      observer_.drain();
    }
    return strokes_;
  }

  std::unique_ptr<QCoreApplication> application_;
  XTestEventSink sink_;
  XRecordObserver observer_;
  std::vector<Stroke> strokes_;
  std::vector<unsigned> states_;
};

TEST_F(GestureOnTheDisplay, EachGesturePressesItsDesktopsKeys) {
  struct Row {
    GestureName gesture;
    std::vector<Stroke> strokes;
    unsigned heldAtMainKey;  // the modifier state bits at the main key's press
  };
  const std::vector<Row> rows{
      {GestureName::missionControl, {{true, kSuper}, {false, kSuper}}, 0},
      {GestureName::appExpose, {{true, kAlt}, {true, kGrave}, {false, kGrave}, {false, kAlt}}, kAltMask},
      {GestureName::showDesktop, {{true, kSuper}, {true, kD}, {false, kD}, {false, kSuper}}, kSuperMask},
      {GestureName::launchpad, {{true, kSuper}, {true, kA}, {false, kA}, {false, kSuper}}, kSuperMask},
      {GestureName::spotlight, {{true, kAlt}, {true, kF2}, {false, kF2}, {false, kAlt}}, kAltMask},
      {GestureName::appSwitcher, {{true, kAlt}, {true, kTab}, {false, kTab}, {false, kAlt}}, kAltMask},
      {GestureName::screenshotRegion, {{true, kPrint}, {false, kPrint}}, 0},
      {GestureName::forceQuit, {{true, kAlt}, {true, kF4}, {false, kF4}, {false, kAlt}}, kAltMask},
      {GestureName::lockScreen, {{true, kSuper}, {true, kL}, {false, kL}, {false, kSuper}}, kSuperMask},
  };
  ASSERT_EQ(rows.size(), allGestureNames.size());
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(wireName(row.gesture)));
    const auto strokes = perform(row.gesture, row.strokes.size());
    EXPECT_EQ(strokes, row.strokes) << describe(strokes);
    // The main key is the first press after the modifiers: the state X reports there.
    const std::size_t mainKey = row.strokes.size() == 2 ? 0 : 1;
    if (states_.size() > mainKey) {
      EXPECT_EQ(states_[mainKey] & (kAltMask | kSuperMask | 4u | 1u), row.heldAtMainKey);
    }
  }
  EXPECT_EQ(sink_.lastAccessibilityState(), true);
}

// The key the screenshot gesture presses is the display's Print key.
TEST_F(GestureOnTheDisplay, ThePrintPositionIsPrint) {
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(XkbKeycodeToKeysym(display, static_cast<KeyCode>(kPrint), 0, 0), static_cast<KeySym>(XK_Print));
  XCloseDisplay(display);
}

}  // namespace
}  // namespace farhand::platform
