// The cursor observer on a real X server (run under tests/support/with-xvfb.sh) with the installed
// cursor theme: a separate client shows cursors on a window under the pointer.
#include <gtest/gtest.h>

#include "FarHandCore/Input/SystemCursorObserver.h"
#include "Platform/X11/X11SystemCursorSource.h"
#include "QtTestLoop.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
// X.h names a query class CursorShape; here it is ours.
#undef CursorShape

namespace farhand {
namespace {

// A window covering the screen, with the pointer on it, whose cursor the test sets.
class CursorWindow {
 public:
  CursorWindow() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect, &attributes);
    XMapRaised(display_, window_);
    XWarpPointer(display_, 0, window_, 0, 0, 0, 0, 200, 200);
    XSync(display_, False);
  }
  ~CursorWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // Shows the theme's cursor of that name, loaded the way toolkits do (named) or from its image
  // (unnamed, as older programs make theirs). False when the theme has no such cursor.
  bool show(const char *name, bool named) {
    Cursor cursor = 0;
    if (named) {
      cursor = XcursorLibraryLoadCursor(display_, name);
    } else if (XcursorImage *image =
                   XcursorLibraryLoadImage(name, XcursorGetTheme(display_), XcursorGetDefaultSize(display_))) {
      cursor = XcursorImageLoadCursor(display_, image);
      XcursorImageDestroy(image);
    }
    if (cursor == 0) return false;
    XDefineCursor(display_, window_, cursor);
    XFreeCursor(display_, cursor);
    XSync(display_, False);
    return true;
  }

 private:
  Display *display_;
  Window window_ = 0;
};

TEST(SystemCursorX11Test, ReportsTheThemesCursorsAndNeverTakesBusyForACrosshair) {
  testing::testApplication();
  for (const bool named : {true, false}) {
    CursorWindow window;
    ASSERT_TRUE(window.ok());
    SystemCursorObserver observer(std::make_unique<platform::X11SystemCursorSource>());
    std::vector<CursorShape> reported;
    observer.setOnChange([&](CursorShape shape) { reported.push_back(shape); });
    // Busy shares the crosshair's size and hot spot in the theme; it reads as an arrow.
    const std::vector<std::pair<const char *, std::vector<CursorShape>>> steps{
        {"left_ptr", {CursorShape::arrow}},     {"watch", {}},
        {"hand2", {CursorShape::pointingHand}}, {"crosshair", {CursorShape::crosshair}},
        {"watch", {CursorShape::arrow}},        {"grabbing", {CursorShape::closedHand}},
        {"xterm", {CursorShape::iBeam}},
    };
    for (const auto &[name, expected] : steps) {
      reported.clear();
      ASSERT_TRUE(window.show(name, named)) << name;
      observer.poll(true, SystemCursorObserver::Clock::now());
      EXPECT_EQ(reported, expected) << name << (named ? " named" : " unnamed");
    }
  }
}

TEST(SystemCursorX11Test, FindsTheStandardCursorsInTheTheme) {
  testing::testApplication();
  SystemCursorObserver observer(std::make_unique<platform::X11SystemCursorSource>());
  EXPECT_EQ(
      observer.recognisedShapes(),
      (std::vector<CursorShape>{CursorShape::arrow, CursorShape::iBeam, CursorShape::crosshair,
                                CursorShape::pointingHand, CursorShape::openHand, CursorShape::closedHand,
                                CursorShape::resizeLeftRight, CursorShape::resizeUpDown, CursorShape::notAllowed}));
}

TEST(SystemCursorX11Test, SurvivesACursorWhoseClientHasGone) {
  testing::testApplication();
  SystemCursorObserver observer(std::make_unique<platform::X11SystemCursorSource>());
  std::vector<CursorShape> reported;
  observer.setOnChange([&](CursorShape shape) { reported.push_back(shape); });
  observer.poll(true, SystemCursorObserver::Clock::now());
  EXPECT_EQ(reported, std::vector<CursorShape>{CursorShape::arrow});

  // The root window's cursor set by a client that then leaves: servers refuse its image.
  Display *gone = XOpenDisplay(nullptr);
  ASSERT_NE(gone, nullptr);
  XDefineCursor(gone, DefaultRootWindow(gone), XcursorLibraryLoadCursor(gone, "hand2"));
  XCloseDisplay(gone);
  observer.poll(true, SystemCursorObserver::Clock::now());

  reported.clear();
  CursorWindow window;
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(window.show("crosshair", true));
  observer.poll(true, SystemCursorObserver::Clock::now());
  EXPECT_EQ(reported, std::vector<CursorShape>{CursorShape::crosshair});
}

}  // namespace
}  // namespace farhand
