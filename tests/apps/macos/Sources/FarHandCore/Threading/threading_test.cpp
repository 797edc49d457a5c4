// The main-thread relay carried across a real thread, the lifetime guard, and the main-thread check
// (on in development and test builds).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "FarHandCore/Signaling/SystemCoordinatorClock.h"
#include "FarHandCore/Threading/EventLoopDrain.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Threading/MainThreadRelay.h"
#include "ManualCoordinatorClock.h"
#include "QtTestLoop.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using farhand::testing::runFor;
using farhand::testing::runUntil;
using farhand::testing::testApplication;
using platform::MainThreadRelay;

TEST(MainThreadRelay, TasksPostedFromAnotherThreadRunOnTheMainThreadAfterThePost) {
  testApplication();
  QObject context;
  auto relay = MainThreadRelay::create(&context);
  std::optional<bool> ownerRanOnMain;
  std::optional<bool> applicationRanOnMain;
  std::atomic<bool> ranDuringPost = false;
  // The test thread stays blocked in join() while this lambda runs, so the main event loop cannot
  // turn and both posts can do no more than queue their tasks.
  std::thread library([&] {
    relay->post([&] { ownerRanOnMain = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    MainThreadRelay::application().post(
        [&] { applicationRanOnMain = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    // A value here could only come from a task run inside post() itself, because the loop that
    // should run it is not turning yet.
    ranDuringPost = ownerRanOnMain.has_value() || applicationRanOnMain.has_value();
  });
  library.join();
  EXPECT_FALSE(ranDuringPost);
  // This turns the loop at last. Both optionals must hold a value before they are dereferenced
  // below, hence the fatal assertion.
  ASSERT_TRUE(runUntil([&] { return ownerRanOnMain && applicationRanOnMain; }, 5s));
  EXPECT_TRUE(*ownerRanOnMain);
  EXPECT_TRUE(*applicationRanOnMain);

  // Shut before a task from another thread runs: it never runs. The application's relay never shuts.
  bool ran = false;
  // The join puts the task in the queue before shutdown() is called, so the case covered is a task
  // already waiting, not a post made to a relay that is already shut.
  std::thread([&] { relay->post([&] { ran = true; }); }).join();
  relay->shutdown();
  MainThreadRelay::application().shutdown();
  bool applicationRan = false;
  MainThreadRelay::application().post([&] { applicationRan = true; });
  ASSERT_TRUE(runUntil([&] { return applicationRan; }, 5s));
  // The application's task was posted after the shut relay's one. The extra 20 ms gives that older
  // task time to show itself if the shutdown had failed to stop it.
  runFor(20ms);
  EXPECT_FALSE(ran);
}

TEST(LifetimeGuard, TokensTellWhetherTheOwnerStillExists) {
  std::optional<LifetimeGuard::Token> kept;
  {
    LifetimeGuard guard;
    const auto token = guard.token();
    // The optional lives outside the block, so this token can outlast its guard. Both tokens of
    // one guard must turn false together when end() is called.
    kept = guard.token();
    EXPECT_TRUE(token);
    EXPECT_TRUE(*kept);
    guard.end();
    EXPECT_FALSE(token);
    EXPECT_FALSE(*kept);
  }
  LifetimeGuard other;
  kept = other.token();
  {
    LifetimeGuard destroyed;
    const auto token = destroyed.token();
    kept = token;
  }
  EXPECT_FALSE(*kept) << "a guard's destruction ends it";
  // Ending and destroying the other guards leaves this one alone: each token answers for its own
  // guard.
  EXPECT_TRUE(other.token());
}

TEST(EventLoopDrain, RunsWhatOwnersPostedAsTheyWentWithoutTheLoop) {
  testApplication();
  // A coroutine asleep on a clock that goes, an object handed to deleteLater(), and a task that
  // posts another: after the loop has ended, only the drain lets them finish.
  auto clock = std::make_unique<SystemCoordinatorClock>();
  auto slept = std::make_shared<std::optional<bool>>();
  farhand::testing::storeResult(clock->sleep(1h), slept);
  // QPointer becomes null when its object is destroyed, which is how the test sees that the
  // deferred delete was carried out.
  QPointer<QObject> later = new QObject;
  later->deleteLater();
  bool secondRan = false;
  // The outer task posts the inner one while the drain is under way, so a drain that handled just
  // the tasks queued at its start would leave secondRan false.
  MainThreadRelay::application().post(
      [&secondRan] { MainThreadRelay::application().post([&secondRan] { secondRan = true; }); });
  clock.reset();
  EXPECT_FALSE(slept->has_value()) << "the clock never resumes its sleeps inside its destructor";

  EventLoopDrain::afterTeardown();
  ASSERT_TRUE(slept->has_value()) << "the sleep's coroutine ended";
  EXPECT_FALSE(**slept) << "as cancelled";
  EXPECT_TRUE(later.isNull());
  EXPECT_TRUE(secondRan);
}

TEST(MainThreadCheck, StopsACallFromAnotherThread) {
  if (!MainThreadCheck::enabled) GTEST_SKIP() << "this build does not check the main thread";
  testApplication();
  MainThreadCheck::require();  // the main thread passes
  // The "threadsafe" style runs the test binary afresh for the death statement instead of carrying
  // on in a bare fork, which matters in a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        testApplication();
        std::thread([] { MainThreadCheck::require(); }).join();
      },
      ::testing::HasSubstr("runs off the main thread"));
}

}  // namespace
}  // namespace farhand
