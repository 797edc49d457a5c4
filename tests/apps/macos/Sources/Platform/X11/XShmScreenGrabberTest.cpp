// The MIT-SHM grabber on a real X server (run under tests/support/with-xvfb.sh, 1920x1080x24): its
// read in bands (every band lands in its own rows of the one image, the rows reported grow to the
// whole area, and the image is the one a read in one request gives) and what it says changed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Platform/X11/XShmScreenGrabber.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xlib.h>

namespace farhand::platform {
namespace {

// Paints one colour per row of the root window (row y gets 0x00RRGGBB made from y), so a band read
// into the wrong rows shows.
void paintRows(Display *display, int x, int y, int width, int height) {
  const Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  for (int row = 0; row < height; ++row) {
    const unsigned long colour = (static_cast<unsigned long>(row * 7 % 256) << 16) |
                                 (static_cast<unsigned long>(row % 256) << 8) | static_cast<unsigned long>(row / 256);
    XSetForeground(display, gc, colour);
    XFillRectangle(display, root, gc, x, y + row, static_cast<unsigned>(width), 1);
  }
  XFreeGC(display, gc);
  XSync(display, False);
}

std::vector<std::uint8_t> copyOf(const GrabbedImage &image) {
  std::vector<std::uint8_t> pixels;
  for (int row = 0; row < image.height; ++row) {
    const std::uint8_t *begin = image.pixels + static_cast<std::ptrdiff_t>(row) * image.stride;
    pixels.insert(pixels.end(), begin, begin + image.width * 4);
  }
  return pixels;
}

TEST(XShmScreenGrabber, AreaReadInBandsIsTheAreaReadWhole) {
  Display *painter = XOpenDisplay(nullptr);
  ASSERT_NE(painter, nullptr) << "no X display";
  auto opened = XShmScreenGrabber::open();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ScreenGrabber>>(opened));
  ScreenGrabber &grabber = *std::get<std::unique_ptr<ScreenGrabber>>(opened);

  const struct {
    CaptureArea area;
    int bands;
    int calls;  // rowsRead calls: fewer than asked when the area has too few rows for them
  } cases[] = {
      {{0, 0, 1920, 1080}, 3, 3},
      {{100, 37, 801, 301}, 4, 4},  // an offset area whose rows do not split evenly
      {{0, 0, 1920, 1080}, 1, 1},
      {{10, 10, 64, 3}, 5, 3},  // more bands than rows
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.area.width) + "x" + std::to_string(c.area.height) + "+" + std::to_string(c.area.x) +
                 "+" + std::to_string(c.area.y) + " in " + std::to_string(c.bands));
    paintRows(painter, c.area.x, c.area.y, c.area.width, c.area.height);
    auto whole = grabber.grab(c.area);
    ASSERT_TRUE(std::holds_alternative<GrabbedImage>(whole));
    const std::vector<std::uint8_t> expected = copyOf(std::get<GrabbedImage>(whole));
    // Another picture over the area, then back, so a band that was not read shows the other one.
    paintRows(painter, c.area.x, c.area.y + 1, c.area.width, c.area.height);
    ASSERT_TRUE(std::holds_alternative<GrabbedImage>(grabber.grab(c.area)));
    paintRows(painter, c.area.x, c.area.y, c.area.width, c.area.height);

    std::vector<int> reported;
    auto banded = grabber.grabInBands(c.area, c.bands, [&](const GrabbedImage &image, int rows) {
      EXPECT_EQ(image.height, c.area.height);
      reported.push_back(rows);
    });
    ASSERT_TRUE(std::holds_alternative<GrabbedImage>(banded));
    ASSERT_EQ(static_cast<int>(reported.size()), c.calls);
    for (std::size_t i = 1; i < reported.size(); ++i)
      EXPECT_LT(reported[i - 1], reported[i]);
    EXPECT_EQ(reported.back(), c.area.height);
    EXPECT_TRUE(copyOf(std::get<GrabbedImage>(banded)) == expected);
  }
  XCloseDisplay(painter);
}

// A change is reported for the areas it touches, once: the whole screen (answered from the
// notification alone), a part of it (answered from the region the server kept) and nothing at all.
TEST(XShmScreenGrabber, ChangesAreReportedOnceForTheAreasTheyTouch) {
  Display *painter = XOpenDisplay(nullptr);
  ASSERT_NE(painter, nullptr) << "no X display";
  auto opened = XShmScreenGrabber::open();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ScreenGrabber>>(opened));
  ScreenGrabber &grabber = *std::get<std::unique_ptr<ScreenGrabber>>(opened);
  ASSERT_TRUE(grabber.reportsChanges());
  const CaptureArea screen{0, 0, 1920, 1080};
  const CaptureArea part{100, 100, 200, 200};
  // Whatever came before.
  if (grabber.takeChanges(screen)) {
    ASSERT_TRUE(std::holds_alternative<GrabbedImage>(grabber.grab(screen)));
  }

  const struct {
    const char *name;
    bool paint;
    int x, y;                                         // of a 5x5 square
    std::vector<std::pair<CaptureArea, bool>> asked;  // in turn, with the answer
  } cases[] = {
      {"outside the part", true, 10, 10, {{part, false}}},
      {"anywhere, whole screen", true, 10, 10, {{screen, true}, {screen, false}}},
      {"inside the part", true, 150, 150, {{part, true}, {screen, false}}},
      {"taken by a call for the part", true, 10, 10, {{part, false}, {screen, false}}},
      {"nothing", false, 0, 0, {{screen, false}, {part, false}}},
  };
  const Window root = DefaultRootWindow(painter);
  GC gc = XCreateGC(painter, root, 0, nullptr);
  unsigned long colour = 0x123456;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paint) {
      XSetForeground(painter, gc, colour++);
      XFillRectangle(painter, root, gc, c.x, c.y, 5, 5);
      XSync(painter, False);
      // The notification is in before the question, as when the grab thread wakes for it.
      ASSERT_EQ(grabber.waitForChange(std::chrono::steady_clock::now() + std::chrono::seconds(10)),
                ChangeWait::changed);
    }
    for (const auto &[area, changed] : c.asked) {
      const bool answer = grabber.takeChanges(area);
      EXPECT_EQ(answer, changed) << area.x << "," << area.y << " " << area.width << "x" << area.height;
      // As in the grab loop: a change is read.
      if (answer) {
        ASSERT_TRUE(std::holds_alternative<GrabbedImage>(grabber.grab(area)));
      }
    }
  }
  XFreeGC(painter, gc);
  XCloseDisplay(painter);
}

}  // namespace
}  // namespace farhand::platform
