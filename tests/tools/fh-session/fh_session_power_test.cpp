// An fh-session host keeps the computer from idling into sleep while the service can reach it, as
// the application does, through logind on the (private) system bus.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>

#include "FakePowerServices.h"
#include "QtTestLoop.h"
#include "TestService.h"

namespace {

using namespace std::chrono_literals;
using farhand::testing::FakeLogin1;
using farhand::testing::FakeScreenSaver;
using farhand::testing::runUntil;

constexpr auto patience = 20s;

TEST(FhSessionPower, AnOnlineHostHoldsAnIdleLockUntilItStops) {
  farhand::testing::testApplication();
  farhand::testservice::TestService service;
  ASSERT_TRUE(service.listen());
  FakeLogin1 login1;
  FakeScreenSaver screenSaver;

  QProcess host;
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(QStringLiteral(FH_SESSION_PATH),
             {"--role", "host", "--api", QStringLiteral("http://127.0.0.1:%1").arg(service.port())});
  ASSERT_TRUE(runUntil([&] { return login1.locksOpen() == 1; }, patience));
  ASSERT_EQ(login1.calls().size(), 1u);
  EXPECT_EQ(login1.calls()[0].what, "idle");
  EXPECT_EQ(login1.calls()[0].who, "Tamberlowen");
  EXPECT_TRUE(screenSaver.calls().empty());

  host.write("stop\n");
  EXPECT_TRUE(runUntil([&] { return login1.locksOpen() == 0; }, patience));
  host.write("quit\n");
  EXPECT_TRUE(runUntil([&] { return host.state() == QProcess::NotRunning; }, patience));
  EXPECT_EQ(login1.calls().size(), 1u);
}

}  // namespace
