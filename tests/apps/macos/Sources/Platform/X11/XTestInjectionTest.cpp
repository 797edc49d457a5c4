// Input injection on a real X server (run under tests/support/with-xvfb.sh): a separate client
// covers the screen with a window and records what reaches it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FarHandCore/Input/InputInjector.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11DisplayTarget.h"
#include "Platform/X11/X11PermissionProbes.h"
#include "Platform/X11/XTestEventSink.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace farhand::platform {
namespace {

// Posts synthetic mouse and keyboard input to a real X server and checks it from the receiving
// side. The injector turns moves and controller envelopes into batches of events, the sink posts
// them through XTest, and a separate client's full-screen window collects what arrives as flat
// records. The tests then drain that window, filter the records by type, and compare order, button
// or key codes and root coordinates. The window has to be mapped, focused and drained before
// anything is posted, or keys would go elsewhere and old events would be counted.
struct Received {
  int type;
  unsigned int detail;  // button or key code
  int x;
  int y;
  unsigned int state;
};

// Holds its own connection to the server, so what it sees has gone through the server as it would
// for any other program.
class RecordingWindow {
 public:
  // If the display can't be opened, the window stays 0 and ok() reports false; the fixture checks
  // that before it calls drain().
  RecordingWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    // A window manager leaves an override-redirect window alone, so it keeps its place at 0,0 and
    // covers the screen.
    attributes.override_redirect = True;
    // StructureNotifyMask is there for the MapNotify awaited below; drain() drops events of that
    // kind.
    attributes.event_mask =
        ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    // Focus may be set only on a viewable window: XSetInputFocus on one not yet mapped is answered
    // with a BadMatch error, which ends the process by default.
    waitFor([](const XEvent &e) { return e.type == MapNotify; });
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    // Waits until the server has handled the focus change, because keys posted over another
    // connection aren't ordered against this one.
    XSync(display_, False);
  }
  ~RecordingWindow() {
    // Closing the connection also destroys the window on the server.
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Everything that arrives within the quiet period after the last event.
  std::vector<Received> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    std::vector<Received> out;
    // An empty queue therefore costs the whole quiet period, 300 ms by default.
    auto deadline = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ButtonPress || e.type == ButtonRelease) {
          out.push_back({e.type, e.xbutton.button, e.xbutton.x_root, e.xbutton.y_root, e.xbutton.state});
        } else if (e.type == KeyPress || e.type == KeyRelease) {
          out.push_back({e.type, e.xkey.keycode, e.xkey.x_root, e.xkey.y_root, e.xkey.state});
        } else if (e.type == MotionNotify) {
          out.push_back({e.type, 0, e.xmotion.x_root, e.xmotion.y_root, e.xmotion.state});
        }
        // Every event moves the deadline, including types that aren't recorded, so a long burst is
        // collected to its end.
        deadline = std::chrono::steady_clock::now() + quiet;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }

 private:
  // Events that don't match are discarded. After ten seconds it returns without reporting a
  // failure.
  template <typename Predicate>
  void waitFor(Predicate predicate) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (predicate(e)) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Display *display_;
  Window window_ = 0;
};

std::vector<Received> only(const std::vector<Received> &events, std::initializer_list<int> types) {
  std::vector<Received> out;
  for (const auto &e : events) {
    // The order of arrival is kept, which the sequence checks depend on.
    if (std::find(types.begin(), types.end(), e.type) != types.end()) out.push_back(e);
  }
  return out;
}

// The type and keycode of each key event, in order.
using KeySequence = std::vector<std::pair<int, unsigned int>>;
KeySequence keySequence(const std::vector<Received> &keys) {
  KeySequence sequence;
  for (const auto &key : keys)
    sequence.emplace_back(key.type, key.detail);
  return sequence;
}

class XTestInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window.ok()) << "no X display";
    // Throws away what mapping the window or an earlier pointer position may have produced, so a
    // test starts with an empty queue.
    window.drain();
  }
  void post(const std::optional<InputInjector::Events> &events) {
    // An empty optional fails the test and leaves this helper before the dereference; the calling
    // test itself goes on.
    ASSERT_TRUE(events);
    sink.post(*events);
  }
  Envelope ctrl(std::string type, std::string payload) {
    return Envelope(std::move(type), std::nullopt, std::nullopt, std::nullopt, std::move(payload));
  }
  RecordingWindow window;
  InputInjector injector{X11DisplayTarget::mainDisplay()};
  XTestEventSink sink;
};

// The other tests rely on this size: their fractions are scaled by 1920 and 1080 to get the
// expected pixels.
TEST_F(XTestInjection, MainDisplayIsTheWholeXvfbScreen) {
  EXPECT_EQ(X11DisplayTarget::mainDisplay(), (InputDisplayTarget{{0, 0, 1920, 1080}}));
  X11PermissionProbes probes;
  EXPECT_TRUE(probes.accessibility());
  EXPECT_TRUE(probes.screenRecording());
}

TEST_F(XTestInjection, MoveLandsOnItsPixel) {
  sink.post(injector.mouseMove({0.5, 0.25, 1}));
  auto motions = only(window.drain(), {MotionNotify});
  ASSERT_FALSE(motions.empty());
  // 0.5 * 1920 = 960 and 0.25 * 1080 = 270. The last motion is the one compared, since it shows
  // where the pointer came to rest.
  EXPECT_EQ(motions.back().x, 960);
  EXPECT_EQ(motions.back().y, 270);
  EXPECT_EQ(sink.postedEvents(), 1);
}

// A move on a known display asks the server nothing: one XTest request, no reply waited for.
TEST_F(XTestInjection, MoveIsOneRequestWithoutRoundTrip) {
  Display *display = X11Connection::shared().display();
  // A first move before counting keeps any one-time setup on the connection out of the measured
  // difference.
  sink.post(injector.mouseMove({0.1, 0.1, 1}));
  const unsigned long next = XNextRequest(display);
  // Looking up the display again is inside the counted stretch, so it must not send a request
  // either.
  injector.target = X11DisplayTarget::mainDisplay();
  sink.post(injector.mouseMove({0.75, 0.5, 2}));
  EXPECT_EQ(XNextRequest(display) - next, 1u);
  auto motions = only(window.drain(), {MotionNotify});
  ASSERT_FALSE(motions.empty());
  EXPECT_EQ(motions.back().x, 1440);
  EXPECT_EQ(motions.back().y, 540);
}

// A click with count 2 yields two press and release pairs of its own. The pairs are 1 + 2 from the
// clicks and 1 from the drag, which makes 8 button events. Controller button 0 arrives as X button
// 1.
TEST_F(XTestInjection, ClicksAndDragsArriveInOrder) {
  post(injector.handle(ctrl("click", R"({"button":0,"x":0.1,"y":0.1,"count":1})")));
  post(injector.handle(ctrl("click", R"({"button":0,"x":0.1,"y":0.1,"count":2})")));
  post(injector.handle(ctrl("mouse_down", R"({"button":0,"x":0.2,"y":0.2})")));
  sink.post(injector.mouseMove({0.3, 0.3, 1}));
  post(injector.handle(ctrl("mouse_up", R"({"button":0,"x":0.4,"y":0.4})")));
  auto buttons = only(window.drain(), {ButtonPress, ButtonRelease});
  std::vector<int> types;
  for (const auto &b : buttons) {
    EXPECT_EQ(b.detail, 1u);
    types.push_back(b.type);
  }
  EXPECT_EQ(types, (std::vector<int>{ButtonPress, ButtonRelease, ButtonPress, ButtonRelease, ButtonPress, ButtonRelease,
                                     ButtonPress, ButtonRelease}));
  ASSERT_EQ(buttons.size(), 8u);
  // 0.4 * 1920 = 768 and 0.4 * 1080 = 432: the release carries its own position, not that of the
  // move to 0.3 before it.
  EXPECT_EQ(buttons.back().x, 768);  // released at the drag's end
  EXPECT_EQ(buttons.back().y, 432);
}

TEST_F(XTestInjection, CommandAArrivesAsSuperA) {
  // The controller sent the flags without a press of the command key itself: Super is pressed
  // around each event that needs it and is not left down.
  post(injector.handle(ctrl("key_down", R"({"keycode":0,"mods":8})")));
  post(injector.handle(ctrl("key_up", R"({"keycode":0,"mods":8})")));
  auto keys = only(window.drain(), {KeyPress, KeyRelease});
  EXPECT_EQ(
      keySequence(keys),
      (KeySequence{
          {KeyPress, 133}, {KeyPress, 38}, {KeyRelease, 133}, {KeyPress, 133}, {KeyRelease, 38}, {KeyRelease, 133}}));
  ASSERT_EQ(keys.size(), 6u);
  // X reports the modifiers as they were just before the event, so Super has to be down before the
  // press of a, not together with it.
  EXPECT_TRUE(keys[1].state & Mod4Mask);  // a, typed with Super held
}

// Key code 55 is Super itself (133). While it is held, the flags on the other key add no extra
// Super strokes, and its own key_up is what releases it.
TEST_F(XTestInjection, CommandKeyHeldByTheControllerIsPressedOnce) {
  post(injector.handle(ctrl("key_down", R"({"keycode":55,"mods":8})")));
  post(injector.handle(ctrl("key_down", R"({"keycode":0,"mods":8})")));
  post(injector.handle(ctrl("key_up", R"({"keycode":0,"mods":8})")));
  post(injector.handle(ctrl("key_up", R"({"keycode":55,"mods":0})")));
  auto keys = only(window.drain(), {KeyPress, KeyRelease});
  EXPECT_EQ(keySequence(keys), (KeySequence{{KeyPress, 133}, {KeyPress, 38}, {KeyRelease, 38}, {KeyRelease, 133}}));
}

TEST_F(XTestInjection, HeldKeyIsNotRepeatedByTheServer) {
  post(injector.handle(ctrl("key_down", R"({"keycode":0,"mods":0})")));
  // Long enough for the server's usual auto-repeat to begin; a repeat would show as a further
  // KeyPress.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  post(injector.handle(ctrl("key_up", R"({"keycode":0,"mods":0})")));
  auto keys = only(window.drain(), {KeyPress});
  EXPECT_EQ(keys.size(), 1u);
}

TEST_F(XTestInjection, ScrollBecomesWheelPresses) {
  post(injector.handle(ctrl("scroll", R"({"dx":0,"dy":120,"phase":"changed"})")));
  auto presses = only(window.drain(), {ButtonPress});
  // A dy of 120 gives three presses of button 4, the X button for wheel up, so 40 units per press
  // here.
  ASSERT_EQ(presses.size(), 3u);
  for (const auto &p : presses)
    EXPECT_EQ(p.detail, 4u);
}

TEST_F(XTestInjection, InputResetReleasesEverythingHeld) {
  post(injector.handle(ctrl("mouse_down", R"({"button":2,"x":0.5,"y":0.5})")));
  post(injector.handle(ctrl("key_down", R"({"keycode":56,"mods":0})")));
  post(injector.handle(ctrl("key_down", R"({"keycode":1,"mods":0})")));
  // Removes the three presses, so that what follows comes from the reset alone.
  window.drain();
  post(injector.handle(ctrl("input_reset", "{}")));
  sink.resetPostingState();
  auto released = only(window.drain(), {ButtonRelease, KeyRelease});
  // The injector's reset and the sink's reset together must give one release for each held input,
  // not two. The button comes first, then the ordinary key, then Shift, although Shift went down
  // before s.
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0].type, ButtonRelease);
  EXPECT_EQ(released[0].detail, 2u);
  EXPECT_EQ(released[1].detail, 39u);  // s
  EXPECT_EQ(released[2].detail, 50u);  // Shift_L
}

}  // namespace
}  // namespace farhand::platform
