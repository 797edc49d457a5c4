#include <gtest/gtest.h>

#include <vector>

#include "FarHandCore/Capture/GrabPacing.h"

namespace farhand {
namespace {

using namespace std::chrono_literals;
using Decision = GrabPacing::Decision;
using Grab = GrabPacing::Grab;
using WaitUntil = GrabPacing::WaitUntil;
using WaitForChange = GrabPacing::WaitForChange;
using Refresh = GrabPacing::Refresh;
using Outcome = GrabPacing::Outcome;

const GrabPacing::TimePoint t0 = GrabPacing::TimePoint{} + 1000s;

// A pacing whose forced first grab already happened at t0.
GrabPacing afterFirstGrab(int fps, int activeFps = 30) {
  GrabPacing pacing(GrabPacing::Mode::onChange, fps, activeFps, t0);
  pacing.grabbed(Outcome::changed, t0);
  return pacing;
}

// When the pending change is grabbed: follows the decisions, moving to every deadline.
GrabPacing::TimePoint grabTime(const GrabPacing &pacing, GrabPacing::TimePoint from) {
  GrabPacing::TimePoint now = from;
  for (int i = 0; i < 10; ++i) {
    const Decision decision = pacing.next(now);
    if (std::holds_alternative<Grab>(decision)) return now;
    if (!std::holds_alternative<WaitUntil>(decision)) break;
    now = std::get<WaitUntil>(decision).deadline;
  }
  ADD_FAILURE() << "no grab became due";
  return from;
}

TEST(GrabPacingTest, TheFirstGrabIsForcedAndThenNothingIsDueWithoutAChange) {
  GrabPacing pacing(GrabPacing::Mode::onChange, 30, 30, t0);
  EXPECT_EQ(pacing.next(t0), Decision(Grab{true}));
  pacing.grabbed(Outcome::changed, t0);
  EXPECT_EQ(pacing.next(t0 + 1h), Decision(WaitForChange{}));
  // A size or area change needs no change of the screen, but keeps the interval.
  pacing.areaChanged();
  EXPECT_EQ(pacing.next(t0 + 10ms), Decision(WaitUntil{t0 + pacing.interval()}));
  EXPECT_EQ(pacing.next(t0 + 40ms), Decision(Grab{true}));
}

TEST(GrabPacingTest, ChangesAreGatheredUntilQuietButNotLongerThanTheLimit) {
  struct Case {
    const char *name;
    std::vector<std::chrono::microseconds> signals;  // after the first, at t0 + 11 s
    std::chrono::microseconds grabbedAfter;
  };
  const std::vector<Case> cases = {
      {"one signal: quiet after it", {0us}, 300us},
      {"a second request 0.2 ms later", {0us, 200us}, 500us},
      {"a window drawn in four requests", {0us, 250us, 500us, 750us}, 1050us},
      {"an endless stream of requests",
       {0us, 200us, 400us, 600us, 800us, 1000us, 1200us, 1400us, 1600us, 1800us, 2000us, 2200us, 2400us, 2600us,
        2800us, 3000us, 3200us, 3400us, 3600us, 3800us, 4000us},
       4000us},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GrabPacing pacing = afterFirstGrab(1);
    const GrabPacing::TimePoint first = t0 + 11s;
    for (const auto signal : c.signals)
      pacing.changeSignalled(first + signal);
    EXPECT_EQ(grabTime(pacing, first + c.signals.back()), first + c.grabbedAfter);
  }
}

TEST(GrabPacingTest, ChangedGrabsAreAtLeastOneIntervalApart) {
  GrabPacing pacing = afterFirstGrab(30);
  const auto interval = pacing.interval();
  EXPECT_EQ(interval, std::chrono::nanoseconds(33'333'333));
  // A change 5 ms after a grab waits for the interval; one at the interval is gathered as usual.
  pacing.changeSignalled(t0 + 5ms);
  EXPECT_EQ(pacing.next(t0 + 5ms), Decision(WaitUntil{t0 + interval}));
  pacing.changeSignalled(t0 + 10ms);
  EXPECT_EQ(grabTime(pacing, t0 + 10ms), t0 + interval);
  pacing.grabbed(Outcome::changed, t0 + interval);
  pacing.changeSignalled(t0 + interval + 34ms);
  EXPECT_EQ(grabTime(pacing, t0 + interval + 34ms), t0 + interval + 34ms + GrabPacing::kQuiet);
}

TEST(GrabPacingTest, AChangedGrabReturnsToTheActiveRateAtOnce) {
  // At the deep-idle rate a change after a still screen is grabbed at once, and so is a second one
  // soon after: it is not held for a second while the main thread restores the rate.
  GrabPacing pacing = afterFirstGrab(30);
  pacing.rateChanged(1, 30, t0 + 12s);
  EXPECT_EQ(pacing.interval(), 1s);
  pacing.changeSignalled(t0 + 20s);
  const auto first = grabTime(pacing, t0 + 20s);
  EXPECT_EQ(first, t0 + 20s + GrabPacing::kQuiet);
  pacing.grabbed(Outcome::changed, first);
  EXPECT_EQ(pacing.interval(), std::chrono::nanoseconds(33'333'333));
  pacing.changeSignalled(first + 10ms);
  EXPECT_EQ(grabTime(pacing, first + 10ms), first + pacing.interval());
  // A change seen outside the area keeps the rate and the last changed grab.
  pacing.rateChanged(5, 30, first + 3s);
  pacing.changeSignalled(first + 3s);
  pacing.grabbed(Outcome::unchanged, first + 3s + GrabPacing::kQuiet);
  EXPECT_EQ(pacing.interval(), 200ms);
  EXPECT_EQ(pacing.next(first + 4s), Decision(WaitForChange{}));
}

TEST(GrabPacingTest, ChangesOutsideTheAreaAreLookedAtNoMoreOftenThanTheActiveRate) {
  GrabPacing pacing = afterFirstGrab(30);
  pacing.rateChanged(1, 30, t0 + 12s);
  // A change elsewhere on the screen is looked at once it is quiet ...
  pacing.changeSignalled(t0 + 20s);
  const auto look = grabTime(pacing, t0 + 20s);
  EXPECT_EQ(look, t0 + 20s + GrabPacing::kQuiet);
  pacing.grabbed(Outcome::unchanged, look);
  // ... and the next look follows one active interval later, not one idle interval later.
  pacing.changeSignalled(look + 1ms);
  EXPECT_EQ(grabTime(pacing, look + 1ms), look + std::chrono::nanoseconds(33'333'333));
}

TEST(GrabPacingTest, FullBuffersAndFailedReadsAreRetried) {
  GrabPacing pacing = afterFirstGrab(30);
  pacing.changeSignalled(t0 + 1s);
  const auto due = grabTime(pacing, t0 + 1s);
  pacing.grabbed(Outcome::noFreeBuffer, due);
  EXPECT_EQ(pacing.next(due), Decision(WaitUntil{due + GrabPacing::kBufferRetry}));
  EXPECT_EQ(pacing.next(due + GrabPacing::kBufferRetry), Decision(Grab{false}));
  // The failed read took the change: the retry counts as changed.
  pacing.grabbed(Outcome::failed, due + GrabPacing::kBufferRetry);
  const auto retry = due + GrabPacing::kBufferRetry + GrabPacing::kFailureRetry;
  EXPECT_EQ(pacing.next(retry - 1ns), Decision(WaitUntil{retry}));
  EXPECT_EQ(pacing.next(retry), Decision(Grab{true}));
  pacing.grabbed(Outcome::changed, retry);
  EXPECT_EQ(pacing.next(retry + 1s), Decision(WaitForChange{}));
}

TEST(GrabPacingTest, AStillScreenIsReadAgainEachStillRefreshAfterTheLastRead) {
  GrabPacing pacing(GrabPacing::Mode::onChange, 1, 30, t0, 1s);
  EXPECT_EQ(pacing.next(t0), Decision(Grab{true}));
  pacing.grabbed(Outcome::changed, t0);
  EXPECT_EQ(pacing.next(t0 + 1ms), Decision(WaitUntil{t0 + 1s}));
  EXPECT_EQ(pacing.next(t0 + 1s), Decision(Refresh{}));
  pacing.refreshed(t0 + 1s + 3ms);
  EXPECT_EQ(pacing.next(t0 + 1s + 3ms), Decision(WaitUntil{t0 + 2s + 3ms}));
  // A change outside the area reads nothing: the refresh stays due.
  pacing.changeSignalled(t0 + 1500ms);
  pacing.grabbed(Outcome::unchanged, t0 + 1500ms);
  EXPECT_EQ(pacing.next(t0 + 2s + 3ms), Decision(Refresh{}));
  pacing.refreshed(t0 + 2s + 3ms);
  // A change just after a refresh is grabbed once quiet, as after any still screen, and the next
  // refresh counts from that grab.
  pacing.changeSignalled(t0 + 2s + 4ms);
  const GrabPacing::TimePoint grabbed = grabTime(pacing, t0 + 2s + 4ms);
  EXPECT_EQ(grabbed, t0 + 2s + 4ms + GrabPacing::kQuiet);
  pacing.grabbed(Outcome::changed, grabbed);
  EXPECT_EQ(pacing.next(grabbed + 1ms), Decision(WaitUntil{grabbed + 1s}));

  // On a tick every grab reads anyway: no refresh.
  GrabPacing ticking(GrabPacing::Mode::onTick, 1, 30, t0, 1s);
  ticking.grabbed(Outcome::changed, t0);
  EXPECT_EQ(ticking.next(t0 + 1s), Decision(Grab{false}));
}

TEST(GrabPacingTest, WithoutChangeSignalsGrabsFollowATick) {
  GrabPacing pacing(GrabPacing::Mode::onTick, 5, 30, t0);
  EXPECT_EQ(pacing.next(t0), Decision(Grab{true}));
  pacing.grabbed(Outcome::changed, t0);
  EXPECT_EQ(pacing.next(t0 + 1ms), Decision(WaitUntil{t0 + 200ms}));
  pacing.changeSignalled(t0 + 2ms);  // nothing signals on such a display; ignored if it did
  EXPECT_EQ(pacing.next(t0 + 2ms), Decision(WaitUntil{t0 + 200ms}));
  // A faster rate moves the next grab no later than one new interval; a slower one keeps it.
  pacing.rateChanged(30, 30, t0 + 10ms);
  EXPECT_EQ(pacing.next(t0 + 10ms), Decision(WaitUntil{t0 + 10ms + pacing.interval()}));
  pacing.rateChanged(1, 30, t0 + 20ms);
  EXPECT_EQ(pacing.next(t0 + 20ms), Decision(WaitUntil{t0 + 10ms + std::chrono::nanoseconds(33'333'333)}));
  // A grab long overdue does not make up for the missed ticks.
  pacing.grabbed(Outcome::changed, t0 + 5s);
  EXPECT_EQ(pacing.next(t0 + 5s), Decision(WaitUntil{t0 + 6s}));
}

}  // namespace
}  // namespace farhand
