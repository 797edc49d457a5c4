/*
 * Runs StayAwake on top of the real freedesktop backend against fake logind and screen saver
 * services, and checks what each service was asked, what counts as held and what is logged. A
 * counting wrapper sits between StayAwake and the backend, because a refused or failed request
 * leaves nothing held to wait for. Service answers arrive asynchronously, so the tests change the
 * state through update, wait with runUntil, and only then compare. The fakes of a test are created
 * before start(), so that the services are there when the first request goes out.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "FakePowerServices.h"
#include "FarHandCore/Power/StayAwake.h"
#include "Platform/FreedesktopPowerBackend.h"
#include "QtTestLoop.h"

using farhand::AppRole;
using farhand::StayAwake;
using farhand::StayAwakeAssertion;
using farhand::platform::FreedesktopPowerBackend;
using farhand::testing::FakeAnswer;
using farhand::testing::FakeLogin1;
using farhand::testing::FakeScreenSaver;
using farhand::testing::runUntil;
using farhand::testing::testApplication;
using Phase = TolvaneCore::SessionPhase;
using namespace std::chrono_literals;

namespace {

constexpr auto limit = 20s;

// What a session holds. It is compared as a whole set, so an extra assertion fails a test just as
// a missing one does.
const std::set<StayAwakeAssertion> both{StayAwakeAssertion::idleSystemSleep, StayAwakeAssertion::displaySleep};

// Passes every call on and counts the answers, so that a test can wait for failures too.
class CountingBackend final : public farhand::platform::PowerBackend {
 public:
  // The counter is shared by reference because the wrapper itself disappears into StayAwake, where
  // a test can no longer reach it.
  CountingBackend(std::unique_ptr<PowerBackend> inner, int &answers) : inner_(std::move(inner)), answers_(answers) {}

  farhand::platform::PowerAssertionID createAssertion(farhand::platform::PowerAssertionType type, std::string_view name,
                                                      Completion done) override {
    // The inner backend's ID goes back unchanged, so the ID that StayAwake later releases is one
    // the inner backend issued.
    return inner_->createAssertion(type, name, counted(std::move(done)));
  }
  // A release has no completion, so it never adds to the count.
  void releaseAssertion(farhand::platform::PowerAssertionID id) override { inner_->releaseAssertion(id); }
  farhand::platform::PowerAssertionID declareUserActivity(std::string_view name,
                                                          farhand::platform::PowerAssertionID previous,
                                                          Completion done) override {
    return inner_->declareUserActivity(name, previous, counted(std::move(done)));
  }

 private:
  Completion counted(Completion done) {
    // The returned callback uses this, so it may run only while the wrapper is alive.
    return [this, done = std::move(done)](const farhand::platform::PowerResult &result) {
      ++answers_;
      done(result);
    };
  }

  std::unique_ptr<PowerBackend> inner_;
  int &answers_;
};

// StayAwake over the backend on this process's (private) buses, with everything it logs.
class FreedesktopPowerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before the capture starts, so that anything printed while the application is set up
    // stays out of log().
    testApplication();
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    // GoogleTest allows one stderr capture at a time, so one left open would abort the next test's
    // SetUp.
    if (!logTaken) testing::internal::GetCapturedStderr();
  }

  // Counts from zero for each backend, so a wait such as answers == 3 refers to this start alone.
  // The default backend uses its own choice of buses; a test passes another to change them.
  void start(std::unique_ptr<FreedesktopPowerBackend> backend = std::make_unique<FreedesktopPowerBackend>()) {
    answers = 0;
    stayAwake = std::make_unique<StayAwake>(std::make_unique<CountingBackend>(std::move(backend), answers));
  }

  // The lines logged so far; ends the capture.
  QStringList log() {
    logTaken = true;
    // Skipping empty parts drops the piece after the last newline and turns a silent run into an
    // empty list.
    return QString::fromStdString(testing::internal::GetCapturedStderr()).split('\n', Qt::SkipEmptyParts);
  }

  std::unique_ptr<StayAwake> stayAwake;
  // Answers the backend gave to StayAwake.
  int answers = 0;
  // Keeps captures paired: TearDown ends one only if log() has not, and a looping test uses it to
  // know when to begin another.
  bool logTaken = false;
};

TEST_F(FreedesktopPowerTest, OnlineHostTakesAnIdleLockFromLogindAndClosesItWhenOffline) {
  FakeLogin1 login1;
  FakeScreenSaver screenSaver;
  start();
  stayAwake->update(AppRole::host, true, Phase::idle());
  ASSERT_TRUE(runUntil([&] { return !stayAwake->heldAssertions().empty(); }, limit));
  EXPECT_EQ(stayAwake->heldAssertions(), std::set{StayAwakeAssertion::idleSystemSleep});
  // Fatal on a mismatch, because the checks below index the first call.
  ASSERT_EQ(login1.calls().size(), 1u);
  // "idle", never "sleep": the user can still suspend the computer.
  EXPECT_EQ(login1.calls()[0].what, "idle");
  EXPECT_EQ(login1.calls()[0].who, "Tamberlowen");
  EXPECT_EQ(login1.calls()[0].mode, "block");
  EXPECT_FALSE(login1.calls()[0].why.isEmpty());
  EXPECT_EQ(login1.locksOpen(), 1);
  EXPECT_TRUE(screenSaver.calls().empty());

  stayAwake->update(AppRole::host, false, Phase::idle());
  // A logind lock is a file descriptor and is given up by closing it, so the release shows as a
  // falling count and not as a call.
  EXPECT_TRUE(runUntil([&] { return login1.locksOpen() == 0; }, limit));
  EXPECT_EQ(log(), (QStringList{"[fh] INFO power: holding idleSystemSleep as \"Tamberlowen\"",
                                "[fh] INFO power: released idleSystemSleep"}));
}

TEST_F(FreedesktopPowerTest, HostSessionInhibitsTheScreenSaverWakesTheDisplayAndUninhibitsAfter) {
  FakeLogin1 login1;
  FakeScreenSaver screenSaver;
  start();
  stayAwake->update(AppRole::host, true, Phase::connecting());
  // The wake-up call holds nothing, so the held set alone would not show that it arrived; the
  // second recorded call does.
  ASSERT_TRUE(runUntil([&] { return stayAwake->heldAssertions() == both && screenSaver.calls().size() == 2; }, limit));
  EXPECT_EQ(screenSaver.calls(), (std::vector<QString>{"Inhibit Tamberlowen", "SimulateUserActivity"}));
  // 7 is the cookie the fake handed out for Inhibit, and UnInhibit has to name the same one.
  EXPECT_EQ(screenSaver.inhibited(), std::set<uint>{7});

  stayAwake->update(AppRole::host, true, Phase::closed("user_ended"));
  // The host is still online, so one idle lock must remain, but it is a new one: two granted, the
  // first closed, one open.
  ASSERT_TRUE(runUntil(
      [&] { return screenSaver.inhibited().empty() && login1.locksGranted() == 2 && login1.locksOpen() == 1; }, limit));
  EXPECT_EQ(screenSaver.calls().back(), "UnInhibit 7");
  // The fake counts a lock when it grants it, which can be before StayAwake has handled the reply,
  // hence a second wait.
  ASSERT_TRUE(runUntil([&] { return stayAwake->heldAssertions().size() == 1; }, limit));
  EXPECT_EQ(stayAwake->heldAssertions(), std::set{StayAwakeAssertion::idleSystemSleep});
  const QStringList lines = log();
  EXPECT_TRUE(lines.contains("[fh] INFO power: declared local user activity so the display comes back"))
      << lines.join('\n').toStdString();
  EXPECT_EQ(lines.count("[fh] INFO power: holding idleSystemSleep as \"Tamberlowen\""), 2);
  EXPECT_EQ(lines.count("[fh] INFO power: holding displaySleep as \"Tamberlowen\""), 1);
}

struct AbsenceCase {
  const char *name;
  bool noBuses;
  QStringList errors;
};

// No fakes are created here, so the service names have no owner. A live host session makes three
// requests (displaySleep, idleSystemSleep and user activity), and each must end in one error line.
TEST_F(FreedesktopPowerTest, AbsentServicesAreReportedAsFailuresNeverAsHeld) {
  const AbsenceCase cases[] = {
      {"services missing",
       false,
       {"[fh] ERROR power: could not hold displaySleep (org.freedesktop.ScreenSaver is not on the session bus)",
        "[fh] ERROR power: could not hold idleSystemSleep (org.freedesktop.login1 is not on the system bus)",
        "[fh] ERROR power: could not declare user activity (org.freedesktop.ScreenSaver is not on the session bus)"}},
      {"no buses",
       true,
       {"[fh] ERROR power: could not hold displaySleep (there is no session bus)",
        "[fh] ERROR power: could not hold idleSystemSleep (there is no system bus)",
        "[fh] ERROR power: could not declare user activity (there is no session bus)"}},
  };
  for (const AbsenceCase &c : cases) {
    // The first case uses the capture from SetUp; log() ended it, so later cases begin their own.
    if (logTaken) testing::internal::CaptureStderr();
    logTaken = false;
    if (c.noBuses) {
      // A QDBusConnection made from a name that was never connected is a disconnected one, which
      // stands for a missing bus.
      start(std::make_unique<FreedesktopPowerBackend>(QDBusConnection(QStringLiteral("no-session-bus")),
                                                      QDBusConnection(QStringLiteral("no-system-bus"))));
    } else {
      start();
    }
    stayAwake->update(AppRole::host, true, Phase::live());
    // The held set is empty before and after a failure, so only the count tells that all three
    // answers are in.
    ASSERT_TRUE(runUntil([&] { return answers == 3; }, limit)) << c.name;
    QStringList lines = log();
    // Both sides are sorted, so the order in which the failures arrive does not matter.
    lines.sort();
    QStringList expected = c.errors;
    expected.sort();
    EXPECT_EQ(lines, expected) << c.name;
    EXPECT_TRUE(stayAwake->heldAssertions().empty()) << c.name;
    // Ends this case's StayAwake before the next capture begins, so nothing it does on the way out
    // lands in the next case's lines.
    stayAwake.reset();
  }
}

TEST_F(FreedesktopPowerTest, RefusalsAreReportedWithTheServiceError) {
  FakeLogin1 login1(FakeAnswer::refuse);
  FakeScreenSaver screenSaver(FakeAnswer::refuse);
  start();
  stayAwake->update(AppRole::controller, true, Phase::connecting());
  // Two answers and not three: a controller does not declare user activity, which the host cases
  // do.
  ASSERT_TRUE(runUntil([&] { return answers == 2; }, limit));
  EXPECT_TRUE(stayAwake->heldAssertions().empty());
  QStringList lines = log();
  lines.sort();
  EXPECT_EQ(lines, (QStringList{
                       "[fh] ERROR power: could not hold displaySleep (org.freedesktop.ScreenSaver refused: "
                       "org.freedesktop.DBus.Error.AccessDenied)",
                       "[fh] ERROR power: could not hold idleSystemSleep (org.freedesktop.login1 refused: "
                       "org.freedesktop.DBus.Error.AccessDenied)",
                   }));
}

TEST_F(FreedesktopPowerTest, WhatIsGrantedAfterAChangeOfStateIsGivenBackAtOnce) {
  FakeLogin1 login1(FakeAnswer::hold);
  FakeScreenSaver screenSaver(FakeAnswer::hold);
  start();
  stayAwake->update(AppRole::controller, false, Phase::live());
  // Both requests must have reached the fakes before the state changes, or there would be no late
  // grant to give back.
  ASSERT_TRUE(runUntil([&] { return login1.heldCalls() == 1 && screenSaver.heldCalls() == 1; }, limit));
  stayAwake->update(AppRole::controller, false, Phase::idle());
  login1.answerHeld();
  screenSaver.answerHeld();
  // locksOpen() is already 0 before the grant, so the condition also asks for one granted lock.
  EXPECT_TRUE(runUntil(
      [&] { return login1.locksGranted() == 1 && login1.locksOpen() == 0 && screenSaver.inhibited().empty(); }, limit));
  EXPECT_EQ(screenSaver.calls(), (std::vector<QString>{"Inhibit Tamberlowen", "UnInhibit 7"}));
  EXPECT_TRUE(stayAwake->heldAssertions().empty());
  // A grant that came too late was never reported as held, so there is no release line either.
  EXPECT_EQ(log(), QStringList{});
}

TEST_F(FreedesktopPowerTest, DestructionGivesBackHeldAndUnansweredAssertions) {
  for (const FakeAnswer answer : {FakeAnswer::grant, FakeAnswer::hold}) {
    FakeLogin1 login1(answer);
    FakeScreenSaver screenSaver(answer);
    start();
    stayAwake->update(AppRole::controller, true, Phase::live());
    ASSERT_TRUE(runUntil([&] { return login1.calls().size() == 1 && screenSaver.calls().size() == 1; }, limit));
    // In the other round the answers are kept back, so nothing becomes held and this wait would
    // run out.
    if (answer == FakeAnswer::grant) {
      ASSERT_TRUE(runUntil([&] { return stayAwake->heldAssertions() == both; }, limit));
    }
    // Destroyed before the kept-back answers are sent, so those grants arrive with no StayAwake
    // left to release them.
    stayAwake.reset();
    login1.answerHeld();
    screenSaver.answerHeld();
    EXPECT_TRUE(runUntil(
        [&] { return login1.locksGranted() == 1 && login1.locksOpen() == 0 && screenSaver.inhibited().empty(); },
        limit))
        << (answer == FakeAnswer::grant ? "held" : "unanswered");
    EXPECT_EQ(screenSaver.calls().back(), "UnInhibit 7");
  }
}

}  // namespace
