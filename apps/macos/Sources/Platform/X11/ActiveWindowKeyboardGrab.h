// The keyboard grab for the application's active top-level window, whichever it is when the grab
// is taken: the application owns one keyboard tap for its whole life, built before any window
// exists. Each grab() takes the keyboard for the window that has focus now (the X11 grab of that
// window, made anew when the window changed); with no focused window the grab is refused.
//
// Main thread only. Keys and a lost grab are passed on from the window grab in use.
#pragma once

#include <memory>

#include "FarHandCore/Input/KeyboardGrab.h"

namespace farhand::platform {

class X11KeyboardGrab;

class ActiveWindowKeyboardGrab final : public KeyboardGrab {
 public:
  ActiveWindowKeyboardGrab();
  ~ActiveWindowKeyboardGrab() override;

  bool isTrusted() override;
  Result grab() override;
  void release() override;
  bool isGrabbed() const override;

 private:
  unsigned long window_ = 0;
  std::unique_ptr<X11KeyboardGrab> grab_;
};

}  // namespace farhand::platform
