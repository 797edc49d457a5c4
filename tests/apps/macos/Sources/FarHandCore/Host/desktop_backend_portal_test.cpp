// The host's desktop backend on a Wayland session when the system answers otherwise than "allowed
// for good": the user refuses in the permission dialog, or the system ends a running sharing
// session. Runs on the private headless desktop of tests/support/with-headless-wayland.sh with the
// test portal backend (tests/support/test-portal-backend.py), which the test steers: it refuses
// the next dialog, closes every session as the desktop's "stop sharing" does, and counts how often
// the system would have asked; after a refusal the host's user can ask again. Capture goes through the real parts a host session uses: the
// coordinator's seams filled by DesktopBackend, the screen source over the portal's PipeWire stream.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <memory>
#include <optional>

#include "FarHandCore/Capture/CaptureFailure.h"
#include "FarHandCore/Capture/VideoFrameProducer.h"
#include "FarHandCore/Host/DesktopBackend.h"
#include "Platform/Wayland/PortalDesktopBackend.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;

// The test portal's steering interface.
class TestPortal {
 public:
  TestPortal()
      : control_(QStringLiteral("org.freedesktop.impl.portal.desktop.tamberlowentest"),
                 QStringLiteral("/org/tamberlowen/TestPortal"), QStringLiteral("org.tamberlowen.TestPortal"),
                 QDBusConnection::sessionBus()) {}
  bool refuseNextStart() { return control_.call(QStringLiteral("RefuseNextStart")).type() == QDBusMessage::ReplyMessage; }
  bool closeSessions() { return control_.call(QStringLiteral("CloseSessions")).type() == QDBusMessage::ReplyMessage; }
  unsigned startCount() {
    const QDBusReply<uint> reply = control_.call(QStringLiteral("StartCount"));
    return reply.isValid() ? reply.value() : 0u;
  }

 private:
  QDBusInterface control_;
};

// One host session's screen source, as the coordinator makes it from the filled seams.
struct Capture {
  std::unique_ptr<VideoFrameProducer> producer;
  std::optional<CaptureFailure> failure;
  std::optional<std::pair<int, int>> size;

  explicit Capture(CoordinatorSeams &seams) : producer(seams.frameProducers(CaptureSourceKind::screen)) {
    producer->onFailure = [this](const CaptureFailure &reported) { failure = reported; };
    producer->onSizeChange = [this](int width, int height, double) { size = std::pair(width, height); };
  }
};

class DesktopBackendPortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::testApplication();
    ASSERT_FALSE(qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty()) << "runs under with-headless-wayland.sh";
    desktop.fillSeams(seams);
    ASSERT_TRUE(seams.frameProducers && seams.screenRecordingGranted && seams.currentDisplayTarget);
  }

  // The first try asks the system and is refused as not permitted while it asks (the host retries).
  void expectAskedAndWaitFor(Capture &capture, DesktopSharingStatus answer) {
    const auto first = capture.producer->start();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), CaptureFailure::Kind::screenRecordingDenied);
    EXPECT_TRUE(runUntil([&] { return desktop.sharingStatus() == answer; }, 30s))
        << "the status stayed " << static_cast<int>(desktop.sharingStatus());
  }

  TestPortal portal;
  platform::PortalDesktopBackend desktop;
  CoordinatorSeams seams;
};

TEST_F(DesktopBackendPortalTest, TheSystemEndingTheSessionStopsTheCaptureAndTheNextSessionAsksAgain) {
  const unsigned asked = portal.startCount();
  auto first = std::make_unique<Capture>(seams);
  expectAskedAndWaitFor(*first, DesktopSharingStatus::sharing);
  EXPECT_EQ(portal.startCount(), asked + 1);
  EXPECT_TRUE(seams.screenRecordingGranted());
  EXPECT_EQ(seams.currentDisplayTarget().bounds, (DisplayRect{0, 0, 1280, 720}));
  // The host's retry finds the screen readable and starts again: the stream's size is the screen's.
  ASSERT_FALSE(first->producer->start());
  EXPECT_EQ(first->size, (std::pair(1280, 720)));

  // The user stops sharing from the desktop.
  ASSERT_TRUE(portal.closeSessions());
  ASSERT_TRUE(runUntil([&] { return first->failure.has_value(); }, 20s)) << "the capture went on";
  EXPECT_EQ(first->failure->errorDescription(), "capture stopped: the screen-sharing session ended");
  EXPECT_EQ(desktop.sharingStatus(), DesktopSharingStatus::stoppedBySystem);
  EXPECT_FALSE(desktop.screenSharingStarted());
  EXPECT_FALSE(seams.screenRecordingGranted());
  EXPECT_FALSE(seams.currentDisplayTarget().isValid());
  // This session's source does not ask again: the controller sees nothing more.
  EXPECT_TRUE(first->producer->start());
  EXPECT_EQ(portal.startCount(), asked + 1);
  first.reset();

  // The next session's source asks the system again.
  Capture next(seams);
  expectAskedAndWaitFor(next, DesktopSharingStatus::sharing);
  EXPECT_EQ(portal.startCount(), asked + 2);
  EXPECT_FALSE(next.producer->start());
  EXPECT_EQ(next.size, (std::pair(1280, 720)));
  next.producer->stop();
}

TEST_F(DesktopBackendPortalTest, ARefusalInTheDialogIsReportedAndAskedAgainOnlyAtTheNextSession) {
  const unsigned asked = portal.startCount();
  ASSERT_TRUE(portal.refuseNextStart());
  {
    Capture refused(seams);
    expectAskedAndWaitFor(refused, DesktopSharingStatus::refused);
    EXPECT_EQ(portal.startCount(), asked + 1);
    EXPECT_FALSE(seams.screenRecordingGranted());
    EXPECT_FALSE(seams.currentDisplayTarget().isValid());
    // The same session's retries do not put the dialog up again.
    const auto again = refused.producer->start();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind(), CaptureFailure::Kind::screenRecordingDenied);
    EXPECT_EQ(portal.startCount(), asked + 1);
    EXPECT_EQ(desktop.sharingStatus(), DesktopSharingStatus::refused);
  }

  // The next session asks again, and this time the user allows it.
  Capture next(seams);
  expectAskedAndWaitFor(next, DesktopSharingStatus::sharing);
  EXPECT_EQ(portal.startCount(), asked + 2);
  EXPECT_FALSE(next.producer->start());
  next.producer->stop();
}

TEST_F(DesktopBackendPortalTest, AskingAgainAfterARefusalPutsTheDialogUpOnceMoreForTheSameSession) {
  const unsigned asked = portal.startCount();
  ASSERT_TRUE(portal.refuseNextStart());
  Capture capture(seams);
  expectAskedAndWaitFor(capture, DesktopSharingStatus::refused);
  EXPECT_EQ(portal.startCount(), asked + 1);

  // The user asks again from the host's screen and allows it this time: the same session's next
  // retry captures the screen.
  desktop.askAgain();
  ASSERT_TRUE(runUntil([&] { return desktop.sharingStatus() == DesktopSharingStatus::sharing; }, 30s))
      << "the status stayed " << static_cast<int>(desktop.sharingStatus());
  EXPECT_EQ(portal.startCount(), asked + 2);
  EXPECT_FALSE(capture.producer->start());
  EXPECT_EQ(capture.size, (std::pair(1280, 720)));

  // Sharing already: nothing more is asked.
  desktop.askAgain();
  EXPECT_EQ(desktop.sharingStatus(), DesktopSharingStatus::sharing);
  EXPECT_EQ(portal.startCount(), asked + 2);
  capture.producer->stop();
}

}  // namespace
}  // namespace farhand
