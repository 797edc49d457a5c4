/*
 * Forwards keyboard capture to an inner X11KeyboardGrab bound to the window that has focus when
 * grab() runs. The inner grab is kept between calls and replaced when the window id differs;
 * release() only lets the keyboard go, so the same window can be grabbed again over the same
 * connection.
 */
#include "Platform/X11/ActiveWindowKeyboardGrab.h"

#include <QGuiApplication>
#include <QWindow>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/X11/X11KeyboardGrab.h"
#include "Platform/X11/X11PermissionProbes.h"

namespace farhand::platform {

ActiveWindowKeyboardGrab::ActiveWindowKeyboardGrab() = default;

ActiveWindowKeyboardGrab::~ActiveWindowKeyboardGrab() = default;

bool ActiveWindowKeyboardGrab::isTrusted() { return X11PermissionProbes().accessibility(); }

KeyboardGrab::Result ActiveWindowKeyboardGrab::grab() {
  MainThreadCheck::require();
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return Result::refused;
  QWindow *window = QGuiApplication::focusWindow();
  // winId() is an X window id only on the xcb platform.
  if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return Result::refused;
  const auto id = static_cast<unsigned long>(window->winId());
  if (!grab_ || id != window_) {
    if (grab_) grab_->release();
    window_ = id;
    grab_ = std::make_unique<X11KeyboardGrab>(id);
    grab_->setOnKey([this](const CapturedKey &key) { deliver(key); });
    // Both callbacks capture this, which holds because grab_ is owned by this object.
    grab_->setOnLost([this] { lost(); });
  }
  return grab_->grab();
}

void ActiveWindowKeyboardGrab::release() {
  MainThreadCheck::require();
  if (grab_) grab_->release();
}

bool ActiveWindowKeyboardGrab::isGrabbed() const { return grab_ && grab_->isGrabbed(); }

}  // namespace farhand::platform
