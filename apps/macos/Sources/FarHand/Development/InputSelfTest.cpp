/*
 * Injects mouse, wheel and key events through XTest and watches through an XRecord observer
 * whether they arrive at the X display. Each check asks injector_ for events, sends them with
 * post, waits in settle, and then compares the observer's tallies or the pointer position with
 * what was expected. The checks run one after another as a coroutine because they share one
 * pointer, one injector and one set of tallies. Results are reported as text lines, and finish
 * closes the run with a summary before it asks the application to quit.
 */
#include "FarHand/Development/InputSelfTest.h"

#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/MouseButton.h"
#include "FarHandCore/Input/VirtualKey.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"
#include "FarHandCore/Input/MouseButtonPayload.h"
#include "FarHandCore/Input/ScrollPayload.h"
#include "FarHandCore/Input/KeyPayload.h"
#include "FarHandCore/Input/ScrollPhase.h"
#include "Platform/X11/XTestEventSink.h"
#include "Platform/X11/X11DisplayTarget.h"

namespace FarHand {

using Kind = farhand::platform::XRecordObserver::Kind;
using farhand::platform::XRecordObserver;

namespace {

// Output beyond 255 characters is cut off, not overrun. The arguments must match the pattern's
// conversions exactly, since the pattern arrives as a variable and the types are not converted.
std::string format(const char *pattern, auto... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

double distance(QPoint a, QPoint b) { return std::hypot(double(a.x() - b.x()), double(a.y() - b.y())); }

}  // namespace

InputSelfTest::InputSelfTest(std::function<void()> quit, std::function<void(const std::string &)> report, QObject *parent)
    : QObject(parent),
      quit_(std::move(quit)),
      report_(std::move(report)),
      injector_(farhand::platform::X11DisplayTarget::mainDisplay()),
      sink_(std::make_unique<farhand::platform::XTestEventSink>()) {
  // Every event is counted by kind, but modifier and button masks are kept only for keys and
  // motion, where the checks need to know what was held at that moment.
  observer_.onEvent = [this](const XRecordObserver::Event &event) {
    ++observed_[event.kind];
    if (event.kind == Kind::keyPress || event.kind == Kind::keyRelease) observedKeyStates_.push_back(event.state);
    if (event.kind == Kind::motion) observedMotionStates_.push_back(event.state);
  };
}

InputSelfTest::~InputSelfTest() {
  // The window is created without a parent, so nothing else would delete it.
  if (window_) window_->deleteLater();
}

// Calls report_ without testing it, so the constructor must be given a working function; quit_, by
// contrast, may be empty.
void InputSelfTest::line(const std::string &text) { report_("SELFTEST " + text); }

// Counts and reports one result, for example "SELFTEST keys_released PASS — nothing is left held
// after the key sequence". A failure does not stop the run.
void InputSelfTest::check(bool passed, const std::string &name, const std::string &detail) {
  (passed ? passes_ : failures_) += 1;
  line(name + (passed ? " PASS" : " FAIL") + " — " + detail);
}

void InputSelfTest::post(const std::vector<farhand::InjectedEvent> &events) { sink_->post(events); }

int InputSelfTest::count(Kind kind) const {
  // Looks the kind up without inserting it, so a kind that was never seen reads as 0 and the
  // method can stay const.
  const auto found = observed_.find(kind);
  return found == observed_.end() ? 0 : found->second;
}

// Falls back to the origin when the observer has no position, so a reading of 0,0 may mean that
// none was available.
QPoint InputSelfTest::cursor() const { return observer_.pointerPosition().value_or(QPoint(0, 0)); }

// Waits without blocking the event loop, then drains the observer so the tallies are current when
// the caller reads them. A value of 0.15 gives 150 ms; fractions of a millisecond are dropped.
QCoro::Task<> InputSelfTest::settle(double seconds) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  observer_.drain();
}

void InputSelfTest::run() {
  line("begin");
  // Valid only because the constructor puts an XTestEventSink into sink_; another sink type there
  // would make this cast undefined.
  auto *xtest = static_cast<farhand::platform::XTestEventSink *>(sink_.get());
  // An empty batch injects nothing, but it takes the sink through post before its accessibility
  // state is read.
  post({});
  // Trust on this platform: the XTest extension is present.
  if (xtest->lastAccessibilityState() == false) {
    line("accessibility FAIL — the display offers no XTest extension, so input cannot be injected");
    finish();
    return;
  }
  ++passes_;
  line("accessibility PASS — the XTest extension is present");
  observing_ = observer_.start();
  if (!observing_) line("observation tap FAILED to create");
  auto *window = new QWidget;
  window->setObjectName("inputSelfTestWindow");
  window->setWindowTitle("Tamberlowen input self-test");
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  // Places the window over the middle of the screen. For a 1920 by 1080 screen at the origin, the
  // centre is 959,539 and the window's corner lands at 659,439.
  window->setGeometry(screen.center().x() - 300, screen.center().y() - 100, 420, 220);
  window->setWindowFlag(Qt::WindowStaysOnTopHint);
  window->show();
  window->activateWindow();
  window_ = window;
  // The pointer is passed as a parameter because a coroutine keeps its parameters, while a capture
  // would vanish with this temporary lambda at the first wait. The object must stay alive until
  // the checks are done.
  [](InputSelfTest *self) -> QCoro::Task<> { co_await self->runChecks(); }(this);
}

// The order matters for the move sequence numbers, which must rise over the run: 1 to 3 for
// accuracy, then 5000, then 1,000,000. Running the stale check first would make the accuracy moves
// count as stale.
QCoro::Task<> InputSelfTest::runChecks() {
  const QPoint start = cursor();
  co_await settle(0.5);
  co_await checkCursorAccuracy();
  co_await checkStaleSequenceIsDropped();
  co_await checkWindowDragMovesTheWindow();
  co_await checkScrollReachesTheSession();
  co_await checkModifierFlagsReachTheSession();
  co_await checkInputResetReleasesHeldButton();
  checkDesktopEffects();
  const auto target = injector_.target;
  // Puts the pointer back where it was, as a fraction of the display: x 960 on a display 1920 wide
  // starting at 0 becomes 0.5. The large sequence number keeps this move from being dropped.
  post(injector_.mouseMove({(start.x() - target.bounds.x) / target.bounds.width,
                            (start.y() - target.bounds.y) / target.bounds.height, 1'000'000}));
  finish();
}

QCoro::Task<> InputSelfTest::checkCursorAccuracy() {
  injector_.target = farhand::platform::X11DisplayTarget::mainDisplay();
  const std::pair<double, double> targets[] = {{0.25, 0.25}, {0.75, 0.4}, {0.5, 0.6}};
  double worst = 0;
  std::int64_t sequence = 1;
  for (const auto &[x, y] : targets) {
    const farhand::DisplayPoint expected = injector_.target.point(x, y);
    post(injector_.mouseMove({x, y, sequence++}));
    co_await settle(0.15);
    const QPoint actual = cursor();
    const double delta = std::hypot(actual.x() - expected.x, actual.y() - expected.y);
    // Keeps the largest miss, so a single bad target fails the check even if the others are exact.
    worst = std::max(worst, delta);
    line(format("cursor target (%.2f,%.2f) expected %.0f,%.0f actual %d,%d delta %.1fpx", x, y, expected.x, expected.y,
                actual.x(), actual.y(), delta));
  }
  check(worst <= 2.0, "cursor_accuracy", format("the injected cursor arrived within %.1fpx of every target", worst));
}

QCoro::Task<> InputSelfTest::checkStaleSequenceIsDropped() {
  post(injector_.mouseMove({0.3, 0.3, 5000}));
  co_await settle(0.15);
  const QPoint before = cursor();
  // One below the number just used, so the injector should drop it and the pointer should stay
  // near 0.3, 0.3 instead of jumping to 0.8, 0.8.
  post(injector_.mouseMove({0.8, 0.8, 4999}));
  co_await settle(0.15);
  const double moved = distance(before, cursor());
  check(moved <= 1, "stale_seq_dropped", format("a stale packet moved the cursor %.1fpx (must be 0)", moved));
}

QCoro::Task<> InputSelfTest::checkWindowDragMovesTheWindow() {
  if (!window_) {
    check(false, "window_drag", "no test window");
    co_return;
  }
  const auto bounds = injector_.target.bounds;
  const auto normal = [&](QPoint p) { return std::pair((p.x() - bounds.x) / bounds.width, (p.y() - bounds.y) / bounds.height); };
  const QRect frame = window_->frameGeometry();
  // Takes hold 12 pixels below the frame's top edge, in the middle of its width.
  const QPoint grab(frame.center().x(), frame.top() + 12);
  auto [gx, gy] = normal(grab);
  post(injector_.mouseDown(farhand::MouseButtonPayload::make(farhand::MouseButton::left, gx, gy)));
  co_await settle(0.12);
  // Baselines are taken after the press, so earlier motion is not credited to the drag. Motion
  // with the button 1 bit counts as a drag, the rest as plain moves.
  const int dragsBefore = static_cast<int>(std::count_if(observedMotionStates_.begin(), observedMotionStates_.end(),
                                                         [](unsigned s) { return s & XRecordObserver::button1Mask; }));
  const int movesBefore = static_cast<int>(observedMotionStates_.size()) - dragsBefore;
  for (int i = 1; i <= 12; ++i) {
    // Each step adds 15 pixels across and 10 down, so step 6 is at 90,60 and step 12 at the full
    // 180,120.
    auto [x, y] = normal(grab + QPoint(180 * i / 12, 120 * i / 12));
    post(injector_.mouseDrag(farhand::MouseButtonPayload::make(farhand::MouseButton::left, x, y)));
    co_await settle(0.03);
  }
  auto [ux, uy] = normal(grab + QPoint(180, 120));
  post(injector_.mouseUp(farhand::MouseButtonPayload::make(farhand::MouseButton::left, ux, uy)));
  co_await settle(0.35);
  const int drags = static_cast<int>(std::count_if(observedMotionStates_.begin(), observedMotionStates_.end(),
                                                   [](unsigned s) { return s & XRecordObserver::button1Mask; })) -
                    dragsBefore;
  // Removes the new drags and both baselines from the total. With 18 motions in all, 12 new drags,
  // and 2 drags and 3 moves from before, 1 plain move remains.
  const int moves = static_cast<int>(observedMotionStates_.size()) - drags - dragsBefore - movesBefore;
  // Needs at least 10 of the 12 steps to be seen, which leaves room for a few merged or late
  // motions.
  check(drags > 9, "drag_posts_dragged_events",
        "the session saw " + std::to_string(drags) + " button-1 motion events (and " + std::to_string(moves) +
            " plain moves) during the drag");
  check(false, "window_actually_moved",
        "no window manager moves windows by their title bar on this display; the drag's events are checked above");
}

QCoro::Task<> InputSelfTest::checkScrollReachesTheSession() {
  const int before = count(Kind::buttonPress);
  post(injector_.scroll(farhand::ScrollPayload::make(0, -40, farhand::ScrollPhase::begin)));
  co_await settle(0.06);
  post(injector_.scroll(farhand::ScrollPayload::make(0, -40, farhand::ScrollPhase::changed)));
  co_await settle(0.06);
  post(injector_.scroll(farhand::ScrollPayload::make(0, 0, farhand::ScrollPhase::end)));
  co_await settle(0.15);
  const int steps = count(Kind::buttonPress) - before;
  // Each step with a delta gives at least one notch here; the ending step has none to give.
  check(steps >= 2, "scroll_events_reached_the_session", std::to_string(steps) + " wheel button presses observed");
  check(false, "scroll_is_pixel_units", "X11 delivers the wheel as notched button presses; there are no pixel deltas");
}

QCoro::Task<> InputSelfTest::checkModifierFlagsReachTheSession() {
  // Starts from an empty list so that key events from before this check cannot satisfy it.
  observedKeyStates_.clear();
  const auto super = farhand::KeyModifiers::fromRaw(farhand::KeyModifiers::command);
  post(injector_.keyDown(farhand::KeyPayload::make(farhand::VirtualKey::command, super)));
  co_await settle(0.06);
  post(injector_.keyDown(farhand::KeyPayload::make(113, super)));
  co_await settle(0.06);
  post(injector_.keyUp(farhand::KeyPayload::make(113, super)));
  co_await settle(0.06);
  // The modifier is released last, so the other key goes down and up while it is held. In X an
  // event's mask describes the moment before it, so the modifier's own press does not carry the
  // bit but the events after it do.
  post(injector_.keyUp(farhand::KeyPayload::make(farhand::VirtualKey::command, super)));
  co_await settle(0.15);
  const bool carried = std::any_of(observedKeyStates_.begin(), observedKeyStates_.end(),
                                   [](unsigned state) { return state & XRecordObserver::superMask; });
  check(carried, "modifier_flags_reach_the_session",
        "a key event carrying the Super mask was observed (" + std::to_string(observedKeyStates_.size()) +
            " key events seen)");
  check(injector_.isIdle(), "keys_released", "nothing is left held after the key sequence");
}

QCoro::Task<> InputSelfTest::checkInputResetReleasesHeldButton() {
  if (!window_) {
    check(false, "input_reset", "no test window");
    co_return;
  }
  const auto bounds = injector_.target.bounds;
  const QPoint centre = window_->frameGeometry().center();
  const int releasesBefore = count(Kind::buttonRelease);
  post(injector_.mouseDown(farhand::MouseButtonPayload::make(farhand::MouseButton::left,
                                                            (centre.x() - bounds.x) / bounds.width,
                                                            (centre.y() - bounds.y) / bounds.height)));
  co_await settle(0.12);
  // Confirms that the injector has the button as held; without that, the release counted below
  // would prove nothing about reset.
  check(!injector_.isIdle(), "reset_precondition", "the button is genuinely held before the reset");
  // reset returns the releasing events and does not send them itself; posting them is what frees
  // the button on the display.
  post(injector_.reset());
  co_await settle(0.2);
  const int releases = count(Kind::buttonRelease) - releasesBefore;
  check(releases >= 1, "input_reset_releases_the_button",
        "the session received " + std::to_string(releases) + " button releases after input_reset");
  check(injector_.isIdle(), "input_reset_clears_state", "nothing remains held");
  // With nothing held there is nothing to release, so the second call must return an empty list.
  // It is inspected, not posted.
  const auto again = injector_.reset();
  check(again.empty(), "input_reset_is_idempotent",
        "a second input_reset produced " + std::to_string(again.size()) + " events");
}

// Reports six results as failed without measuring anything. Together with window_actually_moved
// and scroll_is_pixel_units, a full run with its window present therefore counts at least eight
// failures.
void InputSelfTest::checkDesktopEffects() {
  // Not sent here: the gestures' keys would reach whatever desktop runs, and there is no Dock or
  // login window whose windows could be counted.
  for (const char *name : {"mission_control_takes_effect", "mission_control_left_cleanly", "app_expose_takes_effect",
                           "app_expose_left_cleanly", "force_quit_takes_effect", "force_quit_left_cleanly"})
    check(false, name, "this desktop has no Dock or login window whose on-screen windows could show the effect");
}

// Ends both the full run and the early exit without XTest, so it must cope with a window that was
// never created.
void InputSelfTest::finish() {
  line("summary " + std::to_string(passes_) + " passed, " + std::to_string(failures_) + " failed");
  line("end");
  observer_.stop();
  if (window_) window_->close();
  // Leaves 300 ms for the window to close before quitting. The timer is bound to this object, so
  // it does not fire if the object is destroyed first.
  QTimer::singleShot(300, this, [this] { if (quit_) quit_(); });
}

}  // namespace FarHand
