// Screen capture through the desktop portal with its GNOME backend, on the headless compositor of
// tests/support/with-headless-wayland.sh. The user's consent is the remembered kind: the test
// writes a screen-sharing grant into the portal's permission store (table "screencast", a fresh
// UUID as token, the compositor's virtual monitor as the chosen screen) and passes its token, so
// Start answers without a dialog, exactly as it does for a user who allowed sharing once.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <optional>
#include <string>

#include "Platform/Wayland/PortalResponseWaiter.h"
#include "Platform/Wayland/PortalScreenCaptureBackend.h"
#include "Platform/Wayland/PortalSession.h"
#include "QtTestLoop.h"
#include "WaylandProbeWindow.h"
#include "WaylandTestSupport.h"

namespace farhand::platform {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runUntil;
using farhand::testing::WaylandProbeWindow;
using testing::Bgr;
using testing::pixelAt;

std::optional<QString> gdbus(const QStringList &arguments) {
  QProcess process;
  process.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--session")} + arguments);
  if (!process.waitForFinished(10000) || process.exitCode() != 0) {
    ADD_FAILURE() << "gdbus failed: " << process.readAllStandardError().toStdString();
    return std::nullopt;
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The compositor's monitor as the GNOME backend names it in remembered grants: vendor:product:serial.
std::optional<QString> monitorMatchString() {
  const auto state = gdbus({"--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                            "/org/gnome/Mutter/DisplayConfig", "--method",
                            "org.gnome.Mutter.DisplayConfig.GetCurrentState"});
  if (!state) return std::nullopt;
  const auto match = QRegularExpression(QStringLiteral(R"(\(\('([^']*)', '([^']*)', '([^']*)', '([^']*)'\))"))
                         .match(*state);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(2) + QLatin1Char(':') + match.captured(3) + QLatin1Char(':') + match.captured(4);
}

// A grant the user gave earlier for this (unsandboxed) application: share that monitor.
bool rememberScreenGrant(const QString &token, const QString &monitor) {
  const QString restoreData = QStringLiteral("<('GNOME', uint32 1, <(int64 0, int64 0, [(uint32 0, uint32 1, <'%1'>)])>)>")
                                  .arg(monitor);
  return gdbus({"--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                "/org/freedesktop/impl/portal/PermissionStore", "--method",
                "org.freedesktop.impl.portal.PermissionStore.Set", "screencast", "true", token, "{'': ['yes']}",
                restoreData})
      .has_value();
}

TEST(PortalCaptureTest, ARememberedScreenGrantDeliversTheScreenAndItsChanges) {
  WaylandProbeWindow window(QStringLiteral("#ff0000"));
  ASSERT_TRUE(window.awaitShown());
  const auto monitor = monitorMatchString();
  ASSERT_TRUE(monitor);
  const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
  ASSERT_TRUE(rememberScreenGrant(token, *monitor));

  std::optional<std::string> saved;
  PortalRestoreTokenStore tokens{[&] { return std::optional<std::string>(token.toStdString()); },
                                 [&](const std::string &next) { saved = next; }};
  PortalSession session(QDBusConnection::sessionBus(), tokens);
  const auto started = testing::startAndWait(session, PortalSession::Kind::screenOnly);
  ASSERT_TRUE(started);
  ASSERT_TRUE(std::holds_alternative<PortalSession::Started>(*started))
      << std::get<PortalSession::StartFailure>(*started).reason;
  EXPECT_EQ(std::get<PortalSession::Started>(*started).stream.width, 1280);
  EXPECT_EQ(std::get<PortalSession::Started>(*started).stream.height, 720);
  // The portal took the grant out of the store while restoring it and put it back when the
  // session started, under the token it handed back (kept by the host for the next time).
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, token.toStdString());
  EXPECT_TRUE(gdbus({"--dest", "org.freedesktop.impl.portal.PermissionStore", "--object-path",
                     "/org/freedesktop/impl/portal/PermissionStore", "--method",
                     "org.freedesktop.impl.portal.PermissionStore.Lookup", "screencast", token}));

  PortalScreenCaptureBackend backend(session, PortalSession::Kind::screenOnly);
  EXPECT_TRUE(PortalScreenCaptureBackend::screenReadable(session));
  EXPECT_EQ(backend.mainArea(), (CaptureArea{0, 0, 1280, 720}));
  auto opened = backend.openGrabber();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ScreenGrabber>>(opened));
  auto &grabber = *std::get<std::unique_ptr<ScreenGrabber>>(opened);
  const CaptureArea area{0, 0, 1280, 720};

  // Polls until a new frame shows `colour` in the middle of the screen.
  const auto showsChanged = [&](Bgr colour) {
    std::optional<Bgr> last;
    const bool seen = runUntil(
        [&] {
          if (!grabber.takeChanges(area)) return false;
          auto grabbed = grabber.grab(area);
          if (!std::holds_alternative<GrabbedImage>(grabbed)) return false;
          last = pixelAt(std::get<GrabbedImage>(grabbed), 640, 360);
          return *last == colour;
        },
        20s);
    if (!seen && last) ADD_FAILURE() << "the last frame showed " << *last;
    return seen;
  };
  EXPECT_TRUE(showsChanged(Bgr{0, 0, 255}));
  // A still screen sends nothing new.
  EXPECT_FALSE(grabber.takeChanges(area));

  const auto from = window.lines.size();
  window.send("colour #0000ff");
  ASSERT_TRUE(window.awaitLine([](const auto &line) { return line.contains("painted"); }, from));
  // The compositor's next frame ends the grab thread's sleep.
  EXPECT_EQ(grabber.waitForChange(std::chrono::steady_clock::now() + 20s), ChangeWait::changed);
  EXPECT_TRUE(showsChanged(Bgr{255, 0, 0}));
}

TEST(PortalCaptureTest, WithoutAGrantNothingIsReadableAndTheGrabberIsRefused) {
  // No grant and nobody to answer the system's dialog: the screen stays unreadable while asking,
  // and the capture start is refused as not permitted (the host retries later).
  PortalSession session(QDBusConnection::sessionBus());
  PortalScreenCaptureBackend backend(session, PortalSession::Kind::screenOnly);
  EXPECT_EQ(backend.mainArea(), (CaptureArea{0, 0, 1, 1}));
  EXPECT_EQ(session.state(), PortalSession::State::idle);
  auto opened = backend.openGrabber();
  EXPECT_EQ(session.state(), PortalSession::State::starting);
  ASSERT_TRUE(std::holds_alternative<GrabberOpenFailure>(opened));
  EXPECT_EQ(std::get<GrabberOpenFailure>(opened), GrabberOpenFailure::sharedMemoryUnavailable);
  EXPECT_FALSE(PortalScreenCaptureBackend::screenReadable(session));
  PortalResponseWaiter portalLetGo;
  ASSERT_TRUE(QDBusConnection::sessionBus().connect(
      QStringLiteral("org.freedesktop.portal.Desktop"), QString(), QStringLiteral("org.freedesktop.portal.Request"),
      QStringLiteral("Response"), &portalLetGo, SLOT(response(uint, QVariantMap))));
  // Closing from our side ends the wait for an answer.
  session.close();
  EXPECT_EQ(session.state(), PortalSession::State::closed);
  // The portal then answers the request the start still waited on, and the start's steps end on
  // that answer: none is left waiting when the test (and its process) ends.
  EXPECT_TRUE(runUntil([&] { return portalLetGo.answer.has_value(); }, 30s));
}

}  // namespace
}  // namespace farhand::platform
