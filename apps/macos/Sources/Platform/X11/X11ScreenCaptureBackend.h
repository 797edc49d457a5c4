// ScreenCaptureBackend over the X display named by $DISPLAY: the main output through RandR, display
// changes through RandR notifications on a main-thread connection of its own, grabbers through
// MIT-SHM. Main thread.
#pragma once

#include <QSocketNotifier>
#include <memory>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"

struct _XDisplay;

namespace farhand::platform {

class X11ScreenCaptureBackend : public ScreenCaptureBackend {
  Q_OBJECT

 public:
  explicit X11ScreenCaptureBackend(QObject *parent = nullptr);
  ~X11ScreenCaptureBackend() override;

  std::optional<CaptureArea> mainArea() override;
  GrabberOpening openGrabber() override;
  void watchDisplays(bool watch) override;

  // The main-output lookup on any connection (mainOutputBoundsOf): the primary RandR output, else
  // the first connected output with a CRTC, else the whole screen.
  static CaptureArea mainAreaOf(_XDisplay *display);

 private:
  _XDisplay *connection();
  void closeConnection();
  void readEvents();

  _XDisplay *display_ = nullptr;
  int randrEventBase_ = -1;
  bool watching_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace farhand::platform
