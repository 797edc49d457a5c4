#include "Platform/X11/X11KeyboardGrab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/X11/X11PermissionProbes.h"

namespace farhand::platform {

X11KeyboardGrab::X11KeyboardGrab(unsigned long window) : window_(window) {}

X11KeyboardGrab::~X11KeyboardGrab() {
  release();
  notifier_.reset();
  if (display_) XCloseDisplay(display_);
}

bool X11KeyboardGrab::isTrusted() { return X11PermissionProbes().accessibility(); }

bool X11KeyboardGrab::open() {
  if (display_) return true;
  display_ = XOpenDisplay(nullptr);
  if (!display_) return false;
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  // Our own interest in the window: focus changes tell us when the server ends the grab.
  XSelectInput(display_, window_, FocusChangeMask | StructureNotifyMask);
  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
  return true;
}

KeyboardGrab::Result X11KeyboardGrab::grab() {
  MainThreadCheck::require();
  if (grabbed_) return Result::grabbed;
  if (!open()) return Result::refused;
  const int status = XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status != GrabSuccess) {
    FHLog::info([&] { return "keyboard: grab refused (" + std::to_string(status) + ")"; });
    return Result::refused;
  }
  grabbed_ = true;
  translator_.reset();
  // The grab's reply may have pulled events into Xlib's queue, where the socket no longer shows them.
  readEvents();
  return Result::grabbed;
}

void X11KeyboardGrab::release() {
  MainThreadCheck::require();
  if (!grabbed_) return;
  grabbed_ = false;
  translator_.reset();
  XUngrabKeyboard(display_, CurrentTime);
  // Take in the focus change our own ungrab causes now, so a later grab does not read it as lost.
  XSync(display_, False);
  readEvents();
}

void X11KeyboardGrab::readEvents() {
  if (!display_) return;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case KeyPress:
      case KeyRelease:
        if (grabbed_) {
          deliver(translator_.translate(event.type == KeyPress, static_cast<std::uint8_t>(event.xkey.keycode),
                                        event.xkey.state));
        }
        break;
      case FocusOut:
        if (grabbed_ && event.xfocus.mode == NotifyUngrab) {
          grabbed_ = false;
          translator_.reset();
          lost();
        }
        break;
      case UnmapNotify:
        if (grabbed_) {
          grabbed_ = false;
          translator_.reset();
          lost();
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace farhand::platform
