// The grab thread with a scripted display: a fake grabber whose waits move a fake clock to the
// next scripted change or to the loop's deadline, and block only when the loop waits without one.
// So the order of what happened, and when on the fake clock, is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FarHandCore/Capture/GrabPacing.h"
#include "FarHandCore/Capture/ScreenGrabLoop.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

const TimePoint t0 = TimePoint{} + 1000s;
const std::chrono::nanoseconds activeInterval(33'333'333);

// What the test and the fake grabber share; the grabber itself belongs to the loop.
struct ScriptedDisplay {
  std::mutex mutex;
  std::condition_variable changed;
  TimePoint now = t0;
  bool signalsChanges = true;
  std::deque<TimePoint> changes;  // when the display will signal its next changes
  bool damaged = false;           // signalled and not yet taken
  bool damageInsideArea = true;
  bool wakeRequested = false;
  bool waitingWithoutDeadline = false;
  std::optional<std::chrono::milliseconds> stillRefresh;
  // The fake clock does not pass this: a wait for a later deadline blocks as one without a deadline.
  TimePoint timeLimit = TimePoint::max();
  std::deque<platform::GrabFailure> failures;  // the next reads fail with these
  std::uint8_t fill = 0x80;                    // every byte of what a read gives
  std::vector<std::string> events;             // "signal", "timeout", "woken", "take", "read"

  void scheduleChange(TimePoint at) {
    std::lock_guard lock(mutex);
    changes.push_back(at);
    changed.notify_all();
  }
  void setTimeLimit(TimePoint limit) {
    std::lock_guard lock(mutex);
    timeLimit = limit;
    waitingWithoutDeadline = false;  // until the loop has looked at the new limit
    changed.notify_all();
  }
  // Waits (real time, bounded) until the loop sleeps with nothing due.
  bool awaitIdle() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return waitingWithoutDeadline && changes.empty() && !wakeRequested; });
  }
  TimePoint clock() {
    std::lock_guard lock(mutex);
    return now;
  }
  std::vector<std::string> takeEvents() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

class ScriptedGrabber : public platform::ScreenGrabber {
 public:
  explicit ScriptedGrabber(ScriptedDisplay &display) : display_(display) {}

  bool reportsChanges() const override { return display_.signalsChanges; }
  std::optional<std::chrono::milliseconds> stillRefresh() const override { return display_.stillRefresh; }
  bool takeChanges(const platform::CaptureArea &) override {
    std::lock_guard lock(display_.mutex);
    display_.events.push_back("take");
    const bool changed = !display_.signalsChanges || (display_.damaged && display_.damageInsideArea);
    display_.damaged = false;
    return changed;
  }
  platform::GrabResult grab(const platform::CaptureArea &area) override {
    std::lock_guard lock(display_.mutex);
    display_.events.push_back("read");
    if (!display_.failures.empty()) {
      platform::GrabFailure failure = display_.failures.front();
      display_.failures.pop_front();
      return failure;
    }
    pixels_.assign(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4, display_.fill);
    return platform::GrabbedImage{pixels_.data(), area.width * 4, area.width, area.height};
  }
  platform::ChangeWait waitForChange(std::optional<TimePoint> deadline) override {
    std::unique_lock lock(display_.mutex);
    while (true) {
      if (display_.wakeRequested) {
        display_.wakeRequested = false;
        display_.events.push_back("woken");
        return platform::ChangeWait::woken;
      }
      if (display_.signalsChanges && !display_.changes.empty() &&
          (!deadline || display_.changes.front() <= *deadline)) {
        display_.now = std::max(display_.now, display_.changes.front());
        display_.changes.pop_front();
        display_.damaged = true;
        display_.events.push_back("signal");
        return platform::ChangeWait::changed;
      }
      if (deadline && *deadline <= display_.timeLimit) {
        display_.now = std::max(display_.now, *deadline);
        display_.events.push_back("timeout");
        return platform::ChangeWait::timedOut;
      }
      display_.waitingWithoutDeadline = true;
      display_.changed.notify_all();
      display_.changed.wait(lock);
      display_.waitingWithoutDeadline = false;
    }
  }
  void wake() override {
    std::lock_guard lock(display_.mutex);
    display_.wakeRequested = true;
    display_.changed.notify_all();
  }

 private:
  ScriptedDisplay &display_;
  std::vector<std::uint8_t> pixels_;
};

// What the loop handed on, in order.
struct Results {
  struct Entry {
    bool changed = false;
    TimePoint at;
    int width = 0;
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Entry> grabs;
  std::vector<std::shared_ptr<const PixelBuffer>> held;  // frames kept, as a slow consumer would
  bool holdFrames = false;
  std::vector<std::string> failures;

  bool awaitGrabs(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return grabs.size() >= count; });
  }
  bool awaitFailure() {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return !failures.empty(); });
  }
  std::vector<Entry> snapshot() {
    std::lock_guard lock(mutex);
    return grabs;
  }
};

ScreenGrabLoop::Settings settings(int fps, int width = 64, int height = 48, int x = 0) {
  return {platform::CaptureArea{x, 0, width, height}, width, height, fps, 30};
}

// A loop on a scripted display whose results go to `results`.
std::unique_ptr<ScreenGrabLoop> startLoop(ScriptedDisplay &display, Results &results, ScreenGrabLoop::Settings first) {
  return std::make_unique<ScreenGrabLoop>(
      std::make_unique<ScriptedGrabber>(display), first,
      [&results](ScreenGrabLoop::Grab grab) {
        std::lock_guard lock(results.mutex);
        results.grabs.push_back(
            {grab.changed, TimePoint{} + std::chrono::nanoseconds(grab.timeNs), grab.frame ? grab.frame->width() : 0});
        if (results.holdFrames && grab.frame) results.held.push_back(grab.frame);
        results.arrived.notify_all();
      },
      [&results](std::string reason) {
        std::lock_guard lock(results.mutex);
        results.failures.push_back(std::move(reason));
        results.arrived.notify_all();
      },
      [&display] { return display.clock(); });
}

class ScreenGrabLoopTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScreenGrabLoop> start(ScreenGrabLoop::Settings first) { return startLoop(display, results, first); }

  ScriptedDisplay display;
  Results results;
};

TEST_F(ScreenGrabLoopTest, AChangeAfterAStillScreenIsGrabbedAtOnceAndNoneWithoutAChange) {
  auto loop = start(settings(30));
  ASSERT_TRUE(results.awaitGrabs(1));
  ASSERT_TRUE(display.awaitIdle());
  // The still screen lowered the rate to the deep-idle one; nothing wakes the thread.
  loop->update(settings(1));
  ASSERT_TRUE(display.awaitIdle());
  EXPECT_EQ(display.takeEvents(), (std::vector<std::string>{"take", "read"}));
  EXPECT_EQ(results.snapshot().size(), 1u);

  // 11 s later the screen changes: woken by the change, grabbed once it is quiet, long before
  // the one-second tick of the idle rate would have come.
  display.scheduleChange(t0 + 11s);
  ASSERT_TRUE(results.awaitGrabs(2));
  // A second change soon after is not held at the idle interval.
  display.scheduleChange(t0 + 11s + 10ms);
  ASSERT_TRUE(results.awaitGrabs(3));
  ASSERT_TRUE(display.awaitIdle());
  EXPECT_EQ(display.takeEvents(),
            (std::vector<std::string>{"signal", "timeout", "take", "read", "signal", "timeout", "take", "read"}));
  const auto grabs = results.snapshot();
  EXPECT_TRUE(grabs[1].changed);
  EXPECT_EQ(grabs[1].at, t0 + 11s + GrabPacing::kQuiet);
  EXPECT_EQ(grabs[2].at, grabs[1].at + activeInterval);
  EXPECT_LT(grabs[2].at, t0 + 12s);
}

TEST_F(ScreenGrabLoopTest, AStillScreenIsReadEachStillRefreshAndNothingIsHandedOn) {
  display.stillRefresh = 1s;
  display.setTimeLimit(t0 + 3500ms);
  auto loop = start(settings(1));
  ASSERT_TRUE(results.awaitGrabs(1));
  ASSERT_TRUE(display.awaitIdle());
  EXPECT_EQ(display.takeEvents(), (std::vector<std::string>{"take", "read", "timeout", "read", "timeout", "read",
                                                            "timeout", "read"}));
  EXPECT_EQ(results.snapshot().size(), 1u);

  // A change right after a refresh is grabbed at once, and the refreshes go on from that grab.
  display.scheduleChange(t0 + 3s + 1ms);
  ASSERT_TRUE(results.awaitGrabs(2));
  display.setTimeLimit(t0 + 4500ms);
  ASSERT_TRUE(display.awaitIdle());
  EXPECT_EQ(display.takeEvents(),
            (std::vector<std::string>{"signal", "timeout", "take", "read", "timeout", "read"}));
  EXPECT_EQ(results.snapshot()[1].at, t0 + 3s + 1ms + GrabPacing::kQuiet);
  EXPECT_EQ(display.clock(), t0 + 4s + 1ms + GrabPacing::kQuiet);
}

TEST_F(ScreenGrabLoopTest, AStillRefreshNeverWritesIntoAFrameThatWasHandedOn) {
  // The receiver keeps the last frame (to send it again on a still screen); what the screen shows
  // by the time of the refreshes must not reach it.
  results.holdFrames = true;
  display.stillRefresh = 1s;
  display.setTimeLimit(t0);
  auto loop = start(settings(1));
  ASSERT_TRUE(results.awaitGrabs(1));
  ASSERT_TRUE(display.awaitIdle());
  std::shared_ptr<const PixelBuffer> handedOn;
  {
    std::lock_guard lock(results.mutex);
    ASSERT_EQ(results.held.size(), 1u);
    handedOn = results.held.front();
  }
  const std::vector<std::uint8_t> before(handedOn->data(), handedOn->data() + handedOn->byteSize());
  {
    std::lock_guard lock(display.mutex);
    display.fill = 0x20;
  }
  display.setTimeLimit(t0 + 3500ms);
  ASSERT_TRUE(display.awaitIdle());
  EXPECT_EQ(display.takeEvents(), (std::vector<std::string>{"take", "read", "timeout", "read", "timeout", "read",
                                                            "timeout", "read"}));
  EXPECT_EQ(results.snapshot().size(), 1u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), handedOn->data()));
}

TEST_F(ScreenGrabLoopTest, ABurstFasterThanTheRateIsGrabbedAtTheRate) {
  auto loop = start(settings(30));
  ASSERT_TRUE(results.awaitGrabs(1));
  ASSERT_TRUE(display.awaitIdle());
  // A change every 5 ms for 300 ms.
  {
    std::lock_guard lock(display.mutex);
    for (int i = 1; i <= 60; ++i)
      display.changes.push_back(t0 + 2s + i * 5ms);
    display.changed.notify_all();
  }
  ASSERT_TRUE(display.awaitIdle());
  const auto grabs = results.snapshot();
  ASSERT_GE(grabs.size(), 9u);
  for (std::size_t i = 2; i < grabs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(grabs[i].changed);
    EXPECT_GE(grabs[i].at - grabs[i - 1].at, activeInterval);
    EXPECT_LE(grabs[i].at - grabs[i - 1].at, activeInterval + GrabPacing::kGatherLimit);
  }
  // The last change of the burst is in the last picture.
  EXPECT_GE(grabs.back().at, t0 + 2s + 300ms);
}

TEST_F(ScreenGrabLoopTest, SizeAndAreaChangesAreGrabbedAtOnceWithoutAChange) {
  auto loop = start(settings(30));
  ASSERT_TRUE(results.awaitGrabs(1));
  ASSERT_TRUE(display.awaitIdle());
  {
    std::lock_guard lock(display.mutex);
    display.now = t0 + 5s;
  }
  loop->update(settings(30, 32, 24));
  ASSERT_TRUE(results.awaitGrabs(2));
  loop->update(settings(30, 32, 24, 100));  // moved, same size
  ASSERT_TRUE(results.awaitGrabs(3));
  ASSERT_TRUE(display.awaitIdle());
  const auto grabs = results.snapshot();
  ASSERT_EQ(grabs.size(), 3u);
  EXPECT_TRUE(grabs[0].changed);
  EXPECT_EQ(grabs[0].width, 64);
  EXPECT_EQ(grabs[0].at, t0);
  EXPECT_TRUE(grabs[1].changed);
  EXPECT_EQ(grabs[1].width, 32);
  EXPECT_EQ(grabs[1].at, t0 + 5s);
  EXPECT_TRUE(grabs[2].changed);
  EXPECT_EQ(grabs[2].at, t0 + 5s + activeInterval);  // changed grabs stay one interval apart
  EXPECT_EQ(display.takeEvents(),
            (std::vector<std::string>{"take", "read", "woken", "take", "read", "woken", "timeout", "take", "read"}));
}

TEST_F(ScreenGrabLoopTest, ARateChangeWakesTheThreadOnlyWhenItGoesUp) {
  auto loop = start(settings(30));
  ASSERT_TRUE(display.awaitIdle());
  display.takeEvents();
  loop->update(settings(5));
  loop->update(settings(1));
  ASSERT_TRUE(display.awaitIdle());
  EXPECT_TRUE(display.takeEvents().empty());
  loop->update(settings(30));
  ASSERT_TRUE(display.awaitIdle());
  EXPECT_EQ(display.takeEvents(), (std::vector<std::string>{"woken"}));
}

TEST_F(ScreenGrabLoopTest, AChangeOutsideTheAreaIsHandedOnAsUnchanged) {
  auto loop = start(settings(30));
  ASSERT_TRUE(display.awaitIdle());
  {
    std::lock_guard lock(display.mutex);
    display.damageInsideArea = false;
  }
  display.scheduleChange(t0 + 1s);
  ASSERT_TRUE(results.awaitGrabs(2));
  ASSERT_TRUE(display.awaitIdle());
  const auto grabs = results.snapshot();
  ASSERT_EQ(grabs.size(), 2u);
  EXPECT_FALSE(grabs[1].changed);
  EXPECT_EQ(display.takeEvents(), (std::vector<std::string>{"take", "read", "signal", "timeout", "take"}));
}

TEST_F(ScreenGrabLoopTest, AChangeWhileEveryBufferIsHeldIsGrabbedOnceOneFrees) {
  {
    std::lock_guard lock(results.mutex);
    results.holdFrames = true;
  }
  auto loop = start(settings(30));
  for (int i = 1; i < ScreenGrabLoop::kBufferCount; ++i)
    display.scheduleChange(t0 + i * 1s);
  ASSERT_TRUE(results.awaitGrabs(ScreenGrabLoop::kBufferCount));
  ASSERT_TRUE(display.awaitIdle());
  display.scheduleChange(t0 + 10s);
  // The grab waits for a buffer, retrying shortly, and takes nothing from the display meanwhile.
  for (int i = 0; i < 1000 && loop->skippedGrabs() < 3; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(loop->skippedGrabs(), 3);
  EXPECT_EQ(results.snapshot().size(), static_cast<std::size_t>(ScreenGrabLoop::kBufferCount));
  {
    std::lock_guard lock(results.mutex);
    results.holdFrames = false;
    results.held.erase(results.held.begin());
  }
  ASSERT_TRUE(results.awaitGrabs(ScreenGrabLoop::kBufferCount + 1));
  EXPECT_TRUE(results.snapshot().back().changed);
}

TEST(ScreenGrabLoopFailureTest, FailedReadsAreRetriedAfterABackOffUntilTheyPersist) {
  struct Case {
    const char *name;
    std::vector<platform::GrabFailure> failures;
    std::optional<std::string> reported;
  };
  const std::vector<Case> cases = {
      {"one failed read", {{"the screen could not be read", false}}, std::nullopt},
      {"four failed reads", std::vector<platform::GrabFailure>(4, {"the screen could not be read", false}),
       std::nullopt},
      {"five failed reads", std::vector<platform::GrabFailure>(5, {"the screen could not be read", false}),
       "the screen could not be read"},
      {"a lost connection",
       {{"the connection to the X server was lost", true}},
       "the connection to the X server was lost"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDisplay display;
    Results results;
    display.failures.assign(c.failures.begin(), c.failures.end());
    auto loop = startLoop(display, results, settings(30));
    if (c.reported) {
      ASSERT_TRUE(results.awaitFailure());
      EXPECT_EQ(results.failures, std::vector<std::string>{*c.reported});
      EXPECT_TRUE(results.snapshot().empty());
      continue;
    }
    // The first grab needs no change, so neither do its retries.
    ASSERT_TRUE(results.awaitGrabs(1));
    const auto grabs = results.snapshot();
    EXPECT_TRUE(grabs[0].changed);
    EXPECT_EQ(grabs[0].at, t0 + static_cast<int>(c.failures.size()) * GrabPacing::kFailureRetry);
    EXPECT_TRUE(results.failures.empty());
  }
}

TEST_F(ScreenGrabLoopTest, StopWakesASleepingThread) {
  auto loop = start(settings(1));
  ASSERT_TRUE(results.awaitGrabs(1));
  ASSERT_TRUE(display.awaitIdle());
  loop.reset();  // returns only once the thread has ended
  EXPECT_EQ(display.takeEvents().back(), "woken");
}

TEST_F(ScreenGrabLoopTest, WithoutChangeSignalsTheDisplayIsGrabbedOnATick) {
  display.signalsChanges = false;
  auto loop = start(settings(30));
  ASSERT_TRUE(results.awaitGrabs(4));
  loop.reset();
  const auto grabs = results.snapshot();
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(grabs[i].changed);
    EXPECT_EQ(grabs[i].at, t0 + static_cast<int>(i) * activeInterval);
  }
}

}  // namespace
}  // namespace farhand
