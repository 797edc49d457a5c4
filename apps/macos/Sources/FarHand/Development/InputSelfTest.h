// The development build's input self-test: drives the host's own input path (the injector and the
// XTest event sink a host session uses) on this display, watches what the X server delivers with a
// listen-only recording (XRecord), and reports one line per measurement and per verdict, then
// quits the application. Started 1.0 s after launch when TOLVANE_DEV_INPUT_SELF_TEST=1 (the switch
// is off in the released application, so it never runs there).
//
// Lines go to the diagnostic log as "SELFTEST begin", "SELFTEST <name> PASS|FAIL — <detail>",
// "SELFTEST summary P passed, F failed", "SELFTEST end". The command mask is Super.
//
// Checks that only mean something on the other platform are kept by name with a fixed FAIL detail
// saying why they cannot pass here: window_actually_moved (no window manager drags windows by a
// title bar here), scroll_is_pixel_units (X11 wheel events are notched buttons), and the
// mission_control / app_expose / force_quit checks with their "_left_cleanly" partners (no Dock or
// login window). scroll_events_reached_the_session asks for at least two wheel presses (one per step
// with a delta; the ending step carries none). Main thread; owns its window, observer and sink.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "FarHandCore/Input/InputInjector.h"
#include "FarHandCore/Input/InputEventSink.h"
#include "Platform/X11/XRecordObserver.h"

namespace FarHand {

class InputSelfTest : public QObject {
  Q_OBJECT

 public:
  // `quit` ends the application (after the report); `report` writes one line.
  InputSelfTest(std::function<void()> quit, std::function<void(const std::string &)> report, QObject *parent = nullptr);
  ~InputSelfTest() override;

  // Starts the run; returns at once.
  void run();

  int passes() const { return passes_; }
  int failures() const { return failures_; }

 private:
  QCoro::Task<> runChecks();
  QCoro::Task<> settle(double seconds);
  void check(bool passed, const std::string &name, const std::string &detail);
  void line(const std::string &text);
  void post(const std::vector<farhand::InjectedEvent> &events);
  void finish();
  int count(farhand::platform::XRecordObserver::Kind kind) const;
  QPoint cursor() const;

  QCoro::Task<> checkCursorAccuracy();
  QCoro::Task<> checkStaleSequenceIsDropped();
  QCoro::Task<> checkWindowDragMovesTheWindow();
  QCoro::Task<> checkScrollReachesTheSession();
  QCoro::Task<> checkModifierFlagsReachTheSession();
  QCoro::Task<> checkInputResetReleasesHeldButton();
  void checkDesktopEffects();

  std::function<void()> quit_;
  std::function<void(const std::string &)> report_;
  farhand::InputInjector injector_;
  std::unique_ptr<farhand::InputEventSink> sink_;
  farhand::platform::XRecordObserver observer_;
  bool observing_ = false;
  QPointer<QWidget> window_;
  std::map<farhand::platform::XRecordObserver::Kind, int> observed_;
  std::vector<unsigned> observedKeyStates_;
  std::vector<unsigned> observedMotionStates_;
  int passes_ = 0;
  int failures_ = 0;
};

}  // namespace FarHand
