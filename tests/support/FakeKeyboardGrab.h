// A keyboard grab for tests: trusted and grantable as the test says, keys played by the test.
// Main thread only.
#pragma once

#include "FarHandCore/Input/KeyboardGrab.h"

namespace farhand::testing {

class FakeKeyboardGrab final : public platform::KeyboardGrab {
 public:
  bool isTrusted() override { return trusted; }
  Result grab() override {
    ++grabs;
    if (!grantable) return Result::refused;
    grabbed = true;
    return Result::grabbed;
  }
  void release() override { grabbed = false; }
  bool isGrabbed() const override { return grabbed; }

  void press(const platform::CapturedKey &key) { deliver(key); }
  void loseGrab() {
    grabbed = false;
    lost();
  }

  bool trusted = true;
  bool grantable = true;
  bool grabbed = false;
  int grabs = 0;
};

}  // namespace farhand::testing
