// The keyboard grab on X: an active XGrabKeyboard for one window of ours, held on a connection of
// its own so the grabbed keys come to us raw and never reach the toolkit's shortcuts. Autorepeat
// is made detectable on that connection (repeats come as presses without releases).
//
// Main thread only; events are read from the connection's socket on the main loop. A grab that the
// server ends (our window unmapped, focus taken by another grab) is reported through onLost once.
#pragma once

#include <QSocketNotifier>
#include <memory>

#include "FarHandCore/Input/KeyboardGrab.h"
#include "Platform/X11/XKeyCaptureTranslator.h"

struct _XDisplay;

namespace farhand::platform {

class X11KeyboardGrab final : public KeyboardGrab {
 public:
  // window: the X window id of our top-level window (QWindow::winId()).
  explicit X11KeyboardGrab(unsigned long window);
  ~X11KeyboardGrab() override;

  bool isTrusted() override;
  Result grab() override;
  void release() override;
  bool isGrabbed() const override { return grabbed_; }

 private:
  bool open();
  void readEvents();

  unsigned long window_;
  _XDisplay *display_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  XKeyCaptureTranslator translator_;
  bool grabbed_ = false;
};

}  // namespace farhand::platform
