// The screen of a process that was given no desktop: there is no main area and no grabber opens
// (noDisplay), so a screen capture built over it fails the way it does on a display that does not
// open. The desktop backend of the platform layer gives a host its real screen instead.
//
// Main thread.
#pragma once

#include "FarHandCore/Capture/ScreenCaptureBackend.h"

namespace farhand::platform {

class NoDisplayCaptureBackend final : public ScreenCaptureBackend {
 public:
  using ScreenCaptureBackend::ScreenCaptureBackend;

  std::optional<CaptureArea> mainArea() override { return std::nullopt; }
  GrabberOpening openGrabber() override { return GrabberOpenFailure::noDisplay; }
  void watchDisplays(bool) override {}
};

}  // namespace farhand::platform
