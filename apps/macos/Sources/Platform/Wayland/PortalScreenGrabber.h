// Reads the newest frame of a portal screen stream (LatestFrameSlot): "changed" means a frame
// arrived since the previous ask (the compositor sends frames only when the screen changed), or
// the stream ended, so the next grab reports the end as a lost connection; a grab crops the asked
// area out of the newest frame. waitForChange sleeps on the slot until a new frame or the end
// arrives. Used on the grab thread only, except wake() (any thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"
#include "Platform/Wayland/LatestFrameSlot.h"

namespace farhand::platform {

class PortalScreenGrabber final : public ScreenGrabber {
 public:
  explicit PortalScreenGrabber(std::shared_ptr<const LatestFrameSlot> slot);

  bool reportsChanges() const override { return true; }
  bool takeChanges(const CaptureArea &area) override;
  GrabResult grab(const CaptureArea &area) override;
  ChangeWait waitForChange(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  void wake() override;

 private:
  std::shared_ptr<const LatestFrameSlot> slot_;
  std::uint64_t seenSequence_ = 0;       // taken by takeChanges()
  std::uint64_t signalledSequence_ = 0;  // signalled by waitForChange() or taken
  bool endSignalled_ = false;
  std::atomic<bool> woken_{false};
  std::vector<std::uint8_t> pixels_;
};

}  // namespace farhand::platform
