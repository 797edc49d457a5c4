// Reads the screen of an X display through MIT-SHM, on a connection of its own, and asks DAMAGE
// what changed.
//
// Opened on the main thread, then used on one grab thread; wake() from any thread. The
// shared-memory image follows the size of the area asked for. Never uses plain XGetImage (two
// orders of magnitude slower). waitForChange sleeps in poll() on the connection and an eventfd
// that wake() writes; each damage notification is answered by taking the damage into a region of
// our own, which re-arms the notification, so every later change notifies again and nothing is
// lost between two takeChanges(). Whether a change touches the area is asked of that region, unless
// the area covers the whole screen and a notification came: then it did, without a round trip.
#pragma once

#include <memory>
#include <variant>

#include "FarHandCore/Capture/ScreenCaptureBackend.h"

namespace farhand::platform {

class XShmScreenGrabber : public ScreenGrabber {
 public:
  // Opens $DISPLAY (or `displayName`) and checks MIT-SHM with a one-pixel read.
  static GrabberOpening open(const char *displayName = nullptr);
  ~XShmScreenGrabber() override;

  bool reportsChanges() const override;
  // A second with DAMAGE, none without it (then every grab is on a tick anyway). The server's copy
  // of a screen it has not been asked for in a few seconds is slower than one in motion: on our
  // 3840×2160 test machine, 3.7–4.5 ms after 11 s still against 2.5–2.9 ms, and 2.8–3.4 ms when the
  // still screen was read once a second, for about 3 ms of the server's time a second.
  std::optional<std::chrono::milliseconds> stillRefresh() const override;
  bool takeChanges(const CaptureArea &area) override;
  GrabResult grab(const CaptureArea &area) override;
  // One MIT-SHM request per band, each into its rows of the one shared-memory image.
  GrabResult grabInBands(const CaptureArea &area, int bands,
                         const std::function<void(const GrabbedImage &image, int rows)> &rowsRead) override;
  ChangeWait waitForChange(std::optional<std::chrono::steady_clock::time_point> deadline) override;
  void wake() override;

 private:
  struct Connection;
  explicit XShmScreenGrabber(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace farhand::platform
