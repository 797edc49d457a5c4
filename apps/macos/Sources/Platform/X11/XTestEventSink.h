// Posts the host's injected events on the X display through XTest.
//
// Main thread. One batch per post(): the Accessibility stand-in (the display opens and has XTest)
// is checked first and reported through onAccessibilityChange once per change; without it the
// batch is dropped. Each event is translated into X requests (XInputTranslator) and the whole batch
// is flushed once. The keyboard state (a round trip) is asked of the device at most once per batch,
// at the first event that needs it (XInputTranslator::needsKeyboardState), so plain pointer input
// posts without waiting for the server. postedEvents counts events actually posted (one per event,
// whatever the number of X requests) plus applications asked to open. The posting tap has no X
// meaning and is kept as data only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "FarHandCore/Input/InputEventSink.h"
#include "Platform/X11/ApplicationLauncher.h"
#include "Platform/X11/XInputDevice.h"
#include "Platform/X11/XInputTranslator.h"

namespace farhand::platform {

class XTestEventSink final : public InputEventSink {
 public:
  explicit XTestEventSink(
      std::unique_ptr<XInputDevice> device = std::make_unique<XTestInputDevice>(),
      std::unique_ptr<ApplicationLauncher> launcher = std::make_unique<DesktopApplicationLauncher>(),
      PostingTap tap = PostingTap::hid);
  ~XTestEventSink() override;

  using InputEventSink::post;
  void post(const std::vector<InjectedEvent> &batch) override;
  void resetPostingState() override;

  long postedEvents() const { return postedEvents_; }
  std::optional<bool> lastAccessibilityState() const { return lastAccessibilityState_; }
  PostingTap tap() const { return tap_; }

 private:
  std::unique_ptr<XInputDevice> device_;
  std::unique_ptr<ApplicationLauncher> launcher_;
  PostingTap tap_;
  XInputTranslator translator_;
  long postedEvents_ = 0;
  std::optional<bool> lastAccessibilityState_;
};

}  // namespace farhand::platform
