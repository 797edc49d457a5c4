#include "FarHandCore/Host/DesktopBackend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace farhand {
namespace {

struct ChoiceCase {
  std::optional<std::string> sessionType;
  std::optional<std::string> waylandDisplay;
  DesktopBackendKind expected;
};

TEST(DesktopBackendTest, ChoosesThePortalForAWaylandSession) {
  const ChoiceCase cases[] = {
      {"wayland", std::nullopt, DesktopBackendKind::portal},
      {std::nullopt, "wayland-0", DesktopBackendKind::portal},
      {"x11", "wayland-0", DesktopBackendKind::portal},  // an X session that also runs a compositor
      {"x11", std::nullopt, DesktopBackendKind::x11},
      {"tty", "", DesktopBackendKind::x11},
      {"Wayland", std::nullopt, DesktopBackendKind::x11},  // the variable's values are lower-case
      {std::nullopt, std::nullopt, DesktopBackendKind::x11},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(desktopBackendKindFor(c.sessionType, c.waylandDisplay), c.expected)
        << c.sessionType.value_or("(unset)") << " / " << c.waylandDisplay.value_or("(unset)");
  }
}

TEST(DesktopBackendTest, TellsTheHostWhatThePortalAsksAndCannotDo) {
  DesktopBackend x11(DesktopBackendKind::x11);
  EXPECT_EQ(x11.backendName(), QStringLiteral("X11"));
  EXPECT_TRUE(x11.permissionNotice().isEmpty());
  EXPECT_TRUE(x11.limitations().isEmpty());
  EXPECT_TRUE(x11.screenSharingStarted());
  CoordinatorSeams untouched;
  x11.fillSeams(untouched);
  EXPECT_FALSE(untouched.eventSink);
  EXPECT_FALSE(untouched.frameProducers);

  // A connection that was never opened: nothing is asked of any bus.
  DesktopBackend portal(DesktopBackendKind::portal, {}, QDBusConnection(QStringLiteral("not-connected")));
  EXPECT_EQ(portal.backendName(), QStringLiteral("Wayland (desktop portal)"));
  EXPECT_EQ(portal.permissionNotice(),
            QStringLiteral("The system asks for permission to share this computer's screen and to control it when a "
                           "session starts."));
  EXPECT_EQ(portal.limitations().size(), 2);
  EXPECT_FALSE(portal.screenSharingStarted());
  CoordinatorSeams seams;
  portal.fillSeams(seams);
  ASSERT_TRUE(seams.eventSink && seams.frameProducers && seams.screenRecordingGranted && seams.cursorSource &&
              seams.currentDisplayTarget);
  // Nothing is readable or trusted before the system's session has started.
  EXPECT_FALSE(seams.screenRecordingGranted());
  EXPECT_FALSE(seams.currentDisplayTarget().isValid());
  EXPECT_FALSE(seams.cursorSource->currentCursor());
}

}  // namespace
}  // namespace farhand
