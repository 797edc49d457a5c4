// The system's pasteboard where there is no window system to reach.
#include <gtest/gtest.h>

#include "Platform/PasteboardUnavailable.h"
#include "Platform/QtClipboardPasteboard.h"
#include "QtTestLoop.h"

namespace farhand::platform {
namespace {

TEST(EnvironmentPasteboardTest, IsRefusedWithoutAGuiApplication) {
  // A plain QCoreApplication, as in a process without a display: Qt would hand out a clipboard
  // that crashes on first use.
  testing::testApplication();
  EXPECT_THROW(QtClipboardPasteboard::general(), PasteboardUnavailable);
}

}  // namespace
}  // namespace farhand::platform
