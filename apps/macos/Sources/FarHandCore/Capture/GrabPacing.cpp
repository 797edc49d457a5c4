/*
 * Decides when the screen is read, from state that the event methods update and next() only reads.
 * The caller reports a Grab with grabbed() and a Refresh with refreshed(); without that the same
 * decision stays due. In onChange mode forced_ or pending_ says a grab is wanted, and the time
 * limits only delay it.
 */
#include "FarHandCore/Capture/GrabPacing.h"

#include <algorithm>

namespace farhand {

// Whole nanoseconds, rounded down: 30 fps gives 33,333,333 ns, and 0 fps gives one second instead
// of a division by zero.
GrabPacing::Duration GrabPacing::intervalOf(int fps) { return Duration(1'000'000'000LL / std::max(fps, 1)); }

GrabPacing::GrabPacing(Mode mode, int fps, int activeFps, TimePoint now, std::optional<Duration> stillRefresh)
    : mode_(mode),
      stillRefresh_(stillRefresh),
      interval_(intervalOf(fps)),
      activeInterval_(intervalOf(activeFps)),
      nextTick_(now) {}

GrabPacing::Decision GrabPacing::next(TimePoint now) const {
  if (mode_ == Mode::onTick) {
    if (now >= nextTick_) return Grab{forced_};
    return WaitUntil{nextTick_};
  }
  if (!forced_ && !pending_) {
    if (!stillRefresh_ || !lastRead_) return WaitForChange{};
    const TimePoint refreshAt = *lastRead_ + *stillRefresh_;
    if (now >= refreshAt) return Refresh{};
    return WaitUntil{refreshAt};
  }
  // The latest limit wins. With both intervals at 33 ms, a changed grab at 0 and one signal at 10
  // ms, gathering ends at 10.3 ms but the grab waits until 33 ms.
  std::optional<TimePoint> due = lastChangedGrab_ ? std::optional(*lastChangedGrab_ + interval_) : std::nullopt;
  if (lastLook_) due = std::max(due.value_or(*lastLook_ + activeInterval_), *lastLook_ + activeInterval_);
  if (retryAt_) due = std::max(due.value_or(*retryAt_), *retryAt_);
  if (pending_) {
    // Gathering counts from the first signal: a stream of changes is grabbed at the rate, not later.
    const TimePoint gathered = std::min(lastSignal_ + kQuiet, firstSignal_ + kGatherLimit);
    due = std::max(due.value_or(gathered), gathered);
  }
  if (!due || now >= *due) return Grab{forced_};
  return WaitUntil{*due};
}

void GrabPacing::changeSignalled(TimePoint now) {
  if (mode_ == Mode::onTick) return;
  if (!pending_) firstSignal_ = now;
  pending_ = true;
  lastSignal_ = now;
}

void GrabPacing::grabbed(Outcome outcome, TimePoint now) {
  if (mode_ == Mode::onTick) {
    nextTick_ += interval_;
    // With a 33 ms interval, a tick due at 100 ms and finished at 150 ms is followed by one at 183
    // ms.
    if (nextTick_ < now) nextTick_ = now + interval_;  // fell behind: no catching up in a burst
    if (outcome == Outcome::changed) forced_ = false;
    if (outcome == Outcome::failed) forced_ = true;
    return;
  }
  switch (outcome) {
    case Outcome::changed:
      lastChangedGrab_ = now;
      lastLook_ = now;
      lastRead_ = now;
      interval_ = std::min(interval_, activeInterval_);
      forced_ = false;
      pending_ = false;
      retryAt_.reset();
      break;
    case Outcome::unchanged:
      lastLook_ = now;
      pending_ = false;
      retryAt_.reset();
      break;
    // Nothing was read, so pending_ and forced_ keep their values and the change is still owed at
    // the retry.
    case Outcome::noFreeBuffer:
      retryAt_ = now + kBufferRetry;
      break;
    case Outcome::failed:
      forced_ = true;
      pending_ = false;
      retryAt_ = now + kFailureRetry;
      break;
  }
}

void GrabPacing::refreshed(TimePoint now) { lastRead_ = now; }

void GrabPacing::rateChanged(int fps, int activeFps, TimePoint now) {
  const Duration interval = intervalOf(fps);
  if (mode_ == Mode::onTick && interval != interval_) nextTick_ = std::min(nextTick_, now + interval);
  interval_ = interval;
  activeInterval_ = intervalOf(activeFps);
}

void GrabPacing::areaChanged() { forced_ = true; }

}  // namespace farhand
