// The process's shared X connection on a real X server (run under tests/support/with-xvfb.sh):
// its X errors are routed away from the process-wide handlers, and a lost connection is replaced.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ErrorRouting.h"

// Xlib last: its macros (None, Bool, ...) collide with names in the headers above.
#include <X11/Xlib.h>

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
