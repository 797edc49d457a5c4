// Watches the core input events of $DISPLAY as the X server delivers them (the RECORD extension):
// key and button presses and releases and pointer motion, each with its detail (key code or button)
// and the modifier and button state at that moment. Listen-only: nothing is changed or consumed.
//
// Main thread. Uses two connections of its own (one to control the recording, one it arrives on);
// events are read from the data connection when it becomes readable and handed to onEvent there.
// start() fails without a display or without the extension; stop() (and destruction) ends it.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace farhand::platform {

class XRecordObserver : public QObject {
  Q_OBJECT

 public:
  enum class Kind { keyPress = 2, keyRelease = 3, buttonPress = 4, buttonRelease = 5, motion = 6 };
  struct Event {
    Kind kind;
    unsigned detail;
    unsigned state;
  };
  // The X modifier mask of Super (Mod4) and of the first button in `state`.
  static constexpr unsigned superMask = 1u << 6;
  static constexpr unsigned button1Mask = 1u << 8;

  explicit XRecordObserver(QObject *parent = nullptr);
  ~XRecordObserver() override;

  bool start();
  void stop();
  // Handles what has arrived so far (also done whenever the connection is readable).
  void drain();
  // Where the pointer is now, in screen pixels; none without a display.
  std::optional<QPoint> pointerPosition() const;

  std::function<void(const Event &)> onEvent;

 private:
  struct Connections;
  std::unique_ptr<Connections> connections_;
  QSocketNotifier *notifier_ = nullptr;
};

}  // namespace farhand::platform
