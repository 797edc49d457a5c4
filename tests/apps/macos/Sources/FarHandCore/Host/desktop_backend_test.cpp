/*
 * Checks how a desktop backend is chosen and what the X11 and portal backends tell the host
 * through their shared interface. The choice is a function of two session strings. Each backend
 * then reports its notices, limits and sharing status, and fills the seams a coordinator works
 * through. The portal backend is built on a bus connection that was never opened, which shows its
 * state before anything is asked and, once a start is tried, how it ends as unavailable.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "Platform/Wayland/PortalDesktopBackend.h"
#include "Platform/X11/X11DesktopBackend.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

// An empty optional stands for an unset variable, as distinct from one set to nothing. Neither
// counts as a Wayland display: "tty" with an empty display still gives x11.
struct ChoiceCase {
  std::optional<std::string> sessionType;
  std::optional<std::string> waylandDisplay;
  DesktopBackendKind expected;
};

// Either sign is enough for the portal: a session type of exactly "wayland", or a display name
// that is not empty, whatever the session type says.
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
  platform::X11DesktopBackend x11;
  EXPECT_EQ(x11.kind(), DesktopBackendKind::x11);
  EXPECT_EQ(x11.backendName(), QStringLiteral("X11"));
  EXPECT_TRUE(x11.permissionNotice().isEmpty());
  EXPECT_TRUE(x11.limitations().isEmpty());
  EXPECT_TRUE(x11.screenSharingStarted());
  // The X11 parts fill what is empty and leave what was given.
  CoordinatorSeams x11Seams;
  x11Seams.eventSink = std::make_unique<RecordingEventSink>();
  // The address is noted before fillSeams runs so that the sink can be compared by identity
  // afterwards; the seam keeps ownership.
  const InputEventSink *given = x11Seams.eventSink.get();
  x11.fillSeams(x11Seams);
  EXPECT_EQ(x11Seams.eventSink.get(), given);
  EXPECT_TRUE(x11Seams.frameProducers && x11Seams.screenRecordingGranted && x11Seams.cursorSource &&
              x11Seams.currentDisplayTarget && x11Seams.displayTarget);

  // A connection that was never opened: nothing is asked of any bus.
  platform::PortalDesktopBackend portal({}, QDBusConnection(QStringLiteral("not-connected")));
  EXPECT_EQ(portal.kind(), DesktopBackendKind::portal);
  EXPECT_EQ(portal.backendName(), QStringLiteral("Wayland (desktop portal)"));
  EXPECT_EQ(portal.permissionNotice(),
            QStringLiteral("The system asks for permission to share this computer's screen and to control it when a "
                           "session starts."));
  EXPECT_EQ(portal.limitations(),
            (QStringList{
                QStringLiteral("Someone at this computer must allow each session in the system's dialog, even with "
                               "unattended access on."),
                QStringLiteral("The pointer's shape is not shared from a Wayland session: the controller sees the "
                               "standard pointer."),
                QStringLiteral("On a Wayland session the clipboard follows only while Tamberlowen's window has the "
                               "keyboard focus."),
                QStringLiteral("Caps Lock and Num Lock cannot be read on a Wayland session: one that was already on "
                               "here may act the wrong way round until it is pressed again."),
                QStringLiteral("A held key repeats at this computer's own keyboard rate."),
            }));
  EXPECT_FALSE(portal.screenSharingStarted());
  // Available describes a portal that has not been asked yet, not one known to answer: the same
  // unopened connection turns to unavailable in the next test, once a start is tried.
  EXPECT_EQ(portal.sharingStatus(), DesktopSharingStatus::available);
  CoordinatorSeams seams;
  portal.fillSeams(seams);
  // This has to be an assertion, because the lines below call these seams, and calling an empty
  // one would throw or crash.
  ASSERT_TRUE(seams.eventSink && seams.frameProducers && seams.screenRecordingGranted && seams.cursorSource &&
              seams.currentDisplayTarget);
  // Nothing is readable or trusted before the system's session has started.
  EXPECT_FALSE(seams.screenRecordingGranted());
  EXPECT_FALSE(seams.currentDisplayTarget().isValid());
  EXPECT_FALSE(seams.cursorSource->currentCursor());
}

// A QCoro task starts running when called and goes on from the event loop, so the caller can drop
// the returned task. The session has to outlive the coroutine.
QCoro::Task<> startPortal(platform::PortalSession *session) {
  co_await session->start(platform::PortalSession::Kind::screenAndInput);
}

TEST(DesktopBackendTest, ADesktopWithoutAPortalIsReportedAsUnavailable) {
  testing::testApplication();
  platform::PortalDesktopBackend portal({}, QDBusConnection(QStringLiteral("not-connected")));
  int changes = 0;
  QObject::connect(&portal, &DesktopBackend::screenSharingChanged, [&] { ++changes; });
  startPortal(portal.portalSession());
  // Both available and asking are passing states. Waiting only for asking to end could succeed at
  // once, while the status is still available.
  ASSERT_TRUE(testing::runUntil([&] { return portal.sharingStatus() != DesktopSharingStatus::asking &&
                                             portal.sharingStatus() != DesktopSharingStatus::available; },
                                std::chrono::seconds(10)));
  EXPECT_EQ(portal.sharingStatus(), DesktopSharingStatus::unavailable);
  EXPECT_GE(changes, 2) << "asking, then the answer";
  EXPECT_FALSE(portal.screenSharingStarted());
  // X11 asks nothing and is always available.
  EXPECT_EQ(platform::X11DesktopBackend().sharingStatus(), DesktopSharingStatus::available);
}

}  // namespace
}  // namespace farhand
