/*
 * Finds the area to capture and reports display changes over a connection of its own. connection()
 * opens it on demand and replaces it once lost, while a socket notifier drives readEvents()
 * whenever the server sends something. The wish to watch is kept in watching_ apart from the
 * connection, so it survives a loss and is applied again to the next connection. Grabbers are
 * opened separately by XShmScreenGrabber.
 */
#include "Platform/X11/X11ScreenCaptureBackend.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ErrorRouting.h"
#include "Platform/X11/XShmScreenGrabber.h"

namespace farhand::platform {

X11ScreenCaptureBackend::X11ScreenCaptureBackend(QObject *parent) : ScreenCaptureBackend(parent) {}

X11ScreenCaptureBackend::~X11ScreenCaptureBackend() { closeConnection(); }

_XDisplay *X11ScreenCaptureBackend::connection() {
  if (display_ != nullptr && X11ErrorRouting::isLost(display_)) closeConnection();
  if (display_ == nullptr) {
    display_ = X11ErrorRouting::open();
    if (display_ == nullptr) return nullptr;
    int errorBase = 0;
    if (!XRRQueryExtension(display_, &randrEventBase_, &errorBase)) randrEventBase_ = -1;
    // Does not recurse further: display_ is already set, so the nested connection() call returns
    // it at once.
    if (watching_) watchDisplays(true);
  }
  return display_;
}

void X11ScreenCaptureBackend::closeConnection() {
  // Possibly called from the notifier's own signal: let the event loop delete it.
  if (notifier_) notifier_.release()->deleteLater();
  if (display_ == nullptr) return;
  X11ErrorRouting::close(display_);
  display_ = nullptr;
  randrEventBase_ = -1;
}

std::optional<CaptureArea> X11ScreenCaptureBackend::mainArea() {
  MainThreadCheck::require();
  Display *display = connection();
  if (display == nullptr) return std::nullopt;
  const CaptureArea area = mainAreaOf(display);
  // The loss may have happened during the lookup, whose failed requests would then yield the
  // whole-screen fallback; that area is discarded.
  if (X11ErrorRouting::isLost(display)) return std::nullopt;
  return area;
}

CaptureArea X11ScreenCaptureBackend::mainAreaOf(_XDisplay *display) {
  // The same lookup the input side maps pointer positions with.
  const X11Rect bounds = mainOutputBoundsOf(display).value_or(X11Rect{});
  return {bounds.x, bounds.y, bounds.width, bounds.height};
}

GrabberOpening X11ScreenCaptureBackend::openGrabber() {
  MainThreadCheck::require();
  return XShmScreenGrabber::open();
}

void X11ScreenCaptureBackend::watchDisplays(bool watch) {
  // Stored before connection() is called, since a connection opened there reads it to decide
  // whether to subscribe.
  watching_ = watch;
  if (!watch) {
    if (notifier_) notifier_.release()->deleteLater();
    if (display_ != nullptr && randrEventBase_ >= 0 && !X11ErrorRouting::isLost(display_)) {
      XRRSelectInput(display_, DefaultRootWindow(display_), 0);
      XFlush(display_);
    }
    return;
  }
  Display *display = connection();
  // notifier_ is already set when connection() has just opened the display and subscribed by
  // itself, or when watching was on before; a second notifier on the same socket is avoided.
  if (display == nullptr || randrEventBase_ < 0 || notifier_) return;
  XRRSelectInput(display, DefaultRootWindow(display),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  // Xlib only queues the selection. Without the flush it could stay in the buffer, and no change
  // would ever wake the notifier.
  XFlush(display);
  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &X11ScreenCaptureBackend::readEvents);
}

void X11ScreenCaptureBackend::readEvents() {
  Display *display = display_;
  if (display == nullptr) return;
  bool changed = false;
  // Loss is checked on each pass because reading can itself discover that the server is gone.
  while (!X11ErrorRouting::isLost(display) && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    // RRScreenChangeNotify is the base itself and RRNotify the one after it: with a base of 89,
    // types 89 and 90 match.
    if (event.type >= randrEventBase_ && event.type <= randrEventBase_ + RRNotify) {
      XRRUpdateConfiguration(&event);
      changed = true;
    }
  }
  if (X11ErrorRouting::isLost(display)) {
    // The next lookup opens a fresh connection; the capture's own connection reports the loss.
    closeConnection();
    return;
  }
  // Sent once after the queue is drained, so a burst of events from one reconfiguration gives one
  // signal.
  if (changed) emit displaysChanged();
}

}  // namespace farhand::platform
