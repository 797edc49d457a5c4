// When the screen's grab thread grabs: the rules of ScreenGrabLoop, without threads or clocks.
//
// Fed with what happened (a change the display signalled, a grab's outcome, new settings) and the
// time it happened; next() answers whether to grab now or how long to sleep. Two modes:
// - onChange, for a display that signals changes: no grab without a change, except the first one
//   after start and after every size or area change, which counts as changed without one. After
//   the first signal, further signals are gathered until none came for kQuiet (but no longer than
//   kGatherLimit after the first), so a window drawn in several requests is grabbed whole. Changed
//   grabs are at least one interval (1 / rate) apart, counted from the last changed grab: a change
//   after a still screen is grabbed at once, a stream of changes at the rate. A changed grab
//   switches to the active rate at once, so a second change is not held at an idle interval while
//   the main thread's return to the active rate is on its way. Looks at what changed are at least
//   one active interval apart, so changes outside the captured area cost no more than grabbing at
//   the active rate.
//   With a still refresh, a still screen is read again once that long has passed since the last
//   read (a changed grab or a refresh), the read handed nowhere: for a display whose first copy
//   after a few idle seconds is slower than one in motion.
// - onTick, for a display that does not: a grab every interval, as a clock; a new rate moves the
//   next grab no later than one new interval from then.
// While every buffer is held downstream the grab is retried after kBufferRetry; a failed read is
// retried after kFailureRetry and counts as changed, since the change was taken before the read.
// A plain value used by one thread; times are the caller's.
#pragma once

#include <chrono>
#include <optional>
#include <variant>

namespace farhand {

class GrabPacing {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // The display reports a change once it has carried the request out, and sends the report when
  // its turn with the drawing client ends, so whatever that client had sent in one go is already
  // drawn when the first signal arrives. The quiet wait only gathers a drawing the client sends in
  // several goes close together, and every change after a still screen waits for it in full: it
  // is kept to a few hundred microseconds.
  static constexpr Duration kQuiet = std::chrono::microseconds(300);
  static constexpr Duration kGatherLimit = std::chrono::milliseconds(4);
  static constexpr Duration kBufferRetry = std::chrono::milliseconds(4);
  static constexpr Duration kFailureRetry = std::chrono::milliseconds(50);

  enum class Mode { onChange, onTick };
  enum class Outcome {
    changed,       // a picture was handed on
    unchanged,     // the display reported nothing inside the captured area
    noFreeBuffer,  // every buffer was held downstream; nothing was read
    failed,        // the read failed after the changes were taken
  };

  // Grab now; with forceChanged the grab counts as changed whatever the display reports.
  struct Grab {
    bool forceChanged = false;
    bool operator==(const Grab &) const = default;
  };
  // Sleep until the deadline, or until a change is signalled.
  struct WaitUntil {
    TimePoint deadline;
    bool operator==(const WaitUntil &) const = default;
  };
  // Sleep until a change is signalled; nothing is due.
  struct WaitForChange {
    bool operator==(const WaitForChange &) const = default;
  };
  // Read the still screen again and hand the read nowhere (onChange with a still refresh only).
  struct Refresh {
    bool operator==(const Refresh &) const = default;
  };
  using Decision = std::variant<Grab, WaitUntil, WaitForChange, Refresh>;

  // Rates below 1 count as 1. The first grab is due at `now`. A still refresh applies to onChange.
  GrabPacing(Mode mode, int fps, int activeFps, TimePoint now, std::optional<Duration> stillRefresh = std::nullopt);

  Mode mode() const { return mode_; }
  Duration interval() const { return interval_; }

  Decision next(TimePoint now) const;

  void changeSignalled(TimePoint now);
  void grabbed(Outcome outcome, TimePoint now);
  // A Refresh was read (or failed: a failure that lasts shows in the next grab).
  void refreshed(TimePoint now);
  void rateChanged(int fps, int activeFps, TimePoint now);
  // The size or the place of the captured area changed: the next grab counts as changed.
  void areaChanged();

 private:
  static Duration intervalOf(int fps);

  Mode mode_;
  std::optional<Duration> stillRefresh_;
  Duration interval_;
  Duration activeInterval_;
  bool forced_ = true;       // the next grab counts as changed
  bool pending_ = false;     // a signalled change was not grabbed yet
  TimePoint firstSignal_{};  // of the pending change
  TimePoint lastSignal_{};
  std::optional<TimePoint> lastChangedGrab_;
  std::optional<TimePoint> lastLook_;  // the last grab that asked what changed
  std::optional<TimePoint> lastRead_;  // the last changed grab or refresh
  std::optional<TimePoint> retryAt_;
  TimePoint nextTick_;  // onTick only
};

}  // namespace farhand
