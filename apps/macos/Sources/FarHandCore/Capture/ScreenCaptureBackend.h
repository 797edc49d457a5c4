// The platform side of screen capture: where the main display is, when the display configuration
// changes, and a grabber that reads its pixels on a thread of its own.
//
// The backend lives on the main thread. A grabber is opened on the main thread (so that start()
// can report why it cannot capture) and then used on one grab thread only, on its own display
// connection. Linux: X11 with RandR, MIT-SHM and DAMAGE (X11ScreenCaptureBackend); tests replace
// the display lookup with a fake.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "FarHandCore/Protocol/PortResult.h"

namespace farhand::platform {

// A rectangle of the screen in root-window pixels.
struct CaptureArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CaptureArea &) const = default;
};

// The pixels of one grab: `height` rows of `stride` bytes, four bytes per pixel (B, G, R, x).
// Valid until the next grab or until the grabber goes away.
struct GrabbedImage {
  const std::uint8_t *pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
};

// Why a grab failed: a sentence fragment ("the connection to the X server was lost"), and whether
// the connection is gone for good (a failed read of a live connection may pass).
struct GrabFailure {
  std::string reason;
  bool connectionLost = false;
};

// What a grab answers: the image, or why there is none.
using GrabResult = PortResult<std::variant<GrabbedImage, GrabFailure>>;

// What ended ScreenGrabber::waitForChange.
enum class ChangeWait {
  changed,   // the display signalled a change (takeChanges says whether it touches an area)
  woken,     // wake() was called
  timedOut,  // the deadline passed
};

// Reads one display. Used on one thread at a time (the grab thread), except wake(), which any
// thread may call. Nothing blocks longer than one request to the display server, except
// waitForChange.
class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  ScreenGrabber() = default;
  ScreenGrabber(const ScreenGrabber &) = delete;
  ScreenGrabber &operator=(const ScreenGrabber &) = delete;

  // Whether the display reports what changed (DAMAGE). Without it every grab counts as changed.
  virtual bool reportsChanges() const = 0;
  // For a display that reports changes and whose first read after a few seconds without one is
  // slower than a read in motion: how long a still screen may go unread. The grab thread reads and
  // converts it again that often and hands the result nowhere, so the next change is read and
  // converted as quickly as one in motion. None: a still screen is not read.
  virtual std::optional<std::chrono::milliseconds> stillRefresh() const { return std::nullopt; }
  // Whether anything inside `area` changed since the previous call; forgets what it reported.
  // Called before the grab, so a change during the grab is reported next time; a true answer is
  // followed by the grab, which may be all that shows a change made just as it was answered. True
  // when the display does not report changes.
  virtual bool takeChanges(const CaptureArea &area) = 0;
  // Reads `area`.
  virtual GrabResult grab(const CaptureArea &area) = 0;
  // Reads `area` into the image grab() gives, in up to `bands` requests of whole rows from the top,
  // and calls `rowsRead` on the calling thread after each with the image and how many of its rows
  // (from the top) now hold the screen, so the caller can work on those while the rest is read.
  // The last call, if the read succeeds, says all rows. This version reads in one request.
  virtual GrabResult grabInBands(const CaptureArea &area, [[maybe_unused]] int bands,
                                 const std::function<void(const GrabbedImage &image, int rows)> &rowsRead) {
    auto grabbed = grab(area);
    if (const auto *image = std::get_if<GrabbedImage>(&grabbed)) rowsRead(*image, image->height);
    return grabbed;
  }

  // Sleeps until the display signals a change, wake() is called or `deadline` (steady clock) passes;
  // without a deadline only a change or wake() end it. Each change is signalled once: what arrives
  // after the call that signalled it is signalled again, what takeChanges() took is not; the
  // changes themselves stay for takeChanges(). A lost connection or an ended stream is signalled
  // once as a change, so that the grab which follows reports it. A display that does not report
  // changes never signals one.
  virtual ChangeWait waitForChange(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
  // Ends the current waitForChange at once, or the next one when none is waiting. Any thread.
  virtual void wake() = 0;
};

enum class GrabberOpenFailure {
  noDisplay,                // the display does not open
  sharedMemoryUnavailable,  // MIT-SHM missing or unusable (a display on another machine)
  unsupportedPixelFormat,   // not a 24/32-bit true-colour screen
};

// What opening a grabber answers: the grabber, or why there is none.
using GrabberOpening = PortResult<std::variant<std::unique_ptr<ScreenGrabber>, GrabberOpenFailure>>;

class ScreenCaptureBackend : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The main output's rectangle: the primary RandR output, else the first connected output with a
  // CRTC, else the whole screen. None when no display opens.
  virtual std::optional<CaptureArea> mainArea() = 0;
  // A grabber on a connection of its own.
  virtual GrabberOpening openGrabber() = 0;
  // Starts or stops watching the display configuration (displaysChanged).
  virtual void watchDisplays(bool watch) = 0;

 signals:
  // The display configuration changed (outputs, modes, screen size). Main thread.
  void displaysChanged();
};

}  // namespace farhand::platform
