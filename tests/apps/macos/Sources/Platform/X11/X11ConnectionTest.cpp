// The process's shared X connection on a real X server (run under tests/support/with-xvfb.sh):
// its X errors are routed away from the process-wide handlers, and a lost connection is replaced.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ErrorRouting.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace farhand::platform {
namespace {

TEST(X11SharedConnection, RefusedRequestIsRecordedAndTheConnectionKeepsWorking) {
  X11Connection &connection = X11Connection::shared();
  Display *display = connection.display();
  ASSERT_NE(display, nullptr) << "no X display";
  X11ErrorRouting::takeError(display);

  // A window id nobody created: the server answers BadWindow, which Xlib's default handler would
  // end the process for.
  XWindowAttributes attributes{};
  EXPECT_EQ(XGetWindowAttributes(display, 0x7ffffff0, &attributes), 0);
  EXPECT_TRUE(X11ErrorRouting::takeError(display));
  EXPECT_FALSE(X11ErrorRouting::takeError(display));  // taken once

  EXPECT_EQ(connection.display(), display);
  EXPECT_TRUE(connection.canReadScreenWithSharedMemory());
  EXPECT_FALSE(X11ErrorRouting::takeError(display));
  EXPECT_EQ(connection.mainOutputBounds(), (X11Rect{0, 0, 1920, 1080}));
}

// The input sink asks these for every batch it posts: once known they cost no request at all.
TEST(X11SharedConnection, KnownAnswersCostNoRequest) {
  X11Connection &connection = X11Connection::shared();
  Display *display = connection.display();
  ASSERT_NE(display, nullptr) << "no X display";
  ASSERT_TRUE(connection.hasXTest());
  ASSERT_EQ(connection.mainOutputBounds(), (X11Rect{0, 0, 1920, 1080}));
  const unsigned long next = XNextRequest(display);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(connection.hasXTest());
    EXPECT_EQ(connection.mainOutputBounds(), (X11Rect{0, 0, 1920, 1080}));
  }
  EXPECT_EQ(XNextRequest(display), next);
}

// Another client switches the output to a smaller mode and back: the bounds follow each change.
TEST(X11SharedConnection, MainOutputBoundsFollowARandRChange) {
  X11Connection &connection = X11Connection::shared();
  ASSERT_EQ(connection.mainOutputBounds(), (X11Rect{0, 0, 1920, 1080})) << "no X display";

  Display *other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window root = DefaultRootWindow(other);
  XRRScreenResources *resources = XRRGetScreenResourcesCurrent(other, root);
  ASSERT_NE(resources, nullptr);
  ASSERT_GE(resources->noutput, 1);
  const RROutput output = resources->outputs[0];
  XRROutputInfo *outputInfo = XRRGetOutputInfo(other, resources, output);
  ASSERT_NE(outputInfo, nullptr);
  const RRCrtc crtc = outputInfo->crtc;
  XRRCrtcInfo *crtcInfo = XRRGetCrtcInfo(other, resources, crtc);
  ASSERT_NE(crtcInfo, nullptr);
  const RRMode original = crtcInfo->mode;

  char name[] = "bounds-test-1280x720";
  XRRModeInfo small{};
  small.width = 1280;
  small.height = 720;
  small.dotClock = 74250000;
  small.hSyncStart = 1390;
  small.hSyncEnd = 1430;
  small.hTotal = 1650;
  small.vSyncStart = 725;
  small.vSyncEnd = 730;
  small.vTotal = 750;
  small.name = name;
  small.nameLength = sizeof(name) - 1;
  const RRMode mode = XRRCreateMode(other, root, &small);
  XRRAddOutputMode(other, output, mode);
  RROutput outputs[] = {output};
  auto setMode = [&](RRMode wanted) {
    return XRRSetCrtcConfig(other, resources, crtc, CurrentTime, 0, 0, wanted, RR_Rotate_0, outputs, 1);
  };
  auto boundsBecome = [&](X11Rect wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (connection.mainOutputBounds() != wanted) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };

  ASSERT_EQ(setMode(mode), Success);
  XSync(other, False);
  EXPECT_TRUE(boundsBecome(X11Rect{0, 0, 1280, 720}));
  EXPECT_EQ(setMode(original), Success);
  XSync(other, False);
  EXPECT_TRUE(boundsBecome(X11Rect{0, 0, 1920, 1080}));

  XRRDeleteOutputMode(other, output, mode);
  XRRDestroyMode(other, mode);
  XRRFreeCrtcInfo(crtcInfo);
  XRRFreeOutputInfo(outputInfo);
  XRRFreeScreenResources(resources);
  XCloseDisplay(other);
}

TEST(X11SharedConnection, LostConnectionIsOpenedAgainOnTheNextCall) {
  X11Connection &connection = X11Connection::shared();
  Display *display = connection.display();
  ASSERT_NE(display, nullptr) << "no X display";

  // The server's replies stop arriving: the next round trip finds the connection gone.
  ASSERT_EQ(shutdown(ConnectionNumber(display), SHUT_RD), 0);
  XSync(display, False);
  ASSERT_TRUE(X11ErrorRouting::isLost(display));

  Display *reopened = connection.display();
  ASSERT_NE(reopened, nullptr);
  EXPECT_FALSE(X11ErrorRouting::isLost(reopened));
  EXPECT_TRUE(connection.hasXTest());
  EXPECT_TRUE(connection.canReadScreenWithSharedMemory());
}

}  // namespace
}  // namespace farhand::platform
