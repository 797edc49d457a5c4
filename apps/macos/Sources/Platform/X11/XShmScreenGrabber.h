// Reads the screen of an X display through MIT-SHM, on a connection of its own, and asks DAMAGE
// what changed.
//
// Opened on the main thread, then used on one grab thread. The shared-memory image follows the
// size of the area asked for. Never uses plain XGetImage (two orders of magnitude slower).
#pragma once

#include <memory>
#include <variant>

#include "Platform/ScreenCaptureBackend.h"

namespace farhand::platform {

class XShmScreenGrabber : public ScreenGrabber {
 public:
  // Opens $DISPLAY (or `displayName`) and checks MIT-SHM with a one-pixel read.
  static std::variant<std::unique_ptr<ScreenGrabber>, GrabberOpenFailure> open(const char *displayName = nullptr);
  ~XShmScreenGrabber() override;

  bool reportsChanges() const override;
  bool takeChanges(const CaptureArea &area) override;
  std::variant<GrabbedImage, GrabFailure> grab(const CaptureArea &area) override;

 private:
  struct Connection;
  explicit XShmScreenGrabber(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace farhand::platform
