/*
 * Keeps one X connection and caches what was learnt over it. The public questions go through
 * display(), which replaces a lost connection and has startKnowing() clear the cached answers, so
 * an answer from an old server is not used on a new one. Bounds questions then read the waiting
 * events and look the output up again only if one was a RandR change. The two free functions at
 * the end work on a connection passed in and keep no state.
 */
#include "Platform/X11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/X11/X11ErrorRouting.h"

namespace farhand::platform {
X11Connection &X11Connection::shared() {
  MainThreadCheck::require();
  static X11Connection connection;
  return connection;
}

X11Connection::~X11Connection() {
  if (display_ != nullptr) X11ErrorRouting::close(display_);
}

_XDisplay *X11Connection::display() {
  if (display_ != nullptr && X11ErrorRouting::isLost(display_)) {
    X11ErrorRouting::close(display_);
    display_ = nullptr;
  }
  if (display_ == nullptr) {
    display_ = X11ErrorRouting::open();
    // Runs for a null display too, so a failed open also clears the old answers.
    startKnowing(display_);
  }
  return display_;
}

void X11Connection::startKnowing(_XDisplay *d) {
  hasXTest_.reset();
  mainOutputBounds_.reset();
  randrEventBase_ = -1;
  if (d == nullptr) return;
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(d, &eventBase, &errorBase)) return;
  randrEventBase_ = eventBase;
  // Selected before the first bounds lookup on this connection. The server handles requests in
  // order, so a change after that lookup is reported and the cached bounds do not go stale.
  XRRSelectInput(d, DefaultRootWindow(d), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

bool X11Connection::takeOutputChanges() {
  bool changed = false;
  while (XEventsQueued(display_, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (randrEventBase_ >= 0 &&
        (event.type == randrEventBase_ + RRScreenChangeNotify || event.type == randrEventBase_ + RRNotify)) {
      // Updates the screen size Xlib holds for this display, which DisplayWidth and DisplayHeight
      // read in the whole-screen fallback.
      XRRUpdateConfiguration(&event);
      changed = true;
    }
  }
  return changed;
}

std::optional<X11Rect> X11Connection::mainOutputBounds() {
  // Must come first: it may replace display_ and clear the cache, and takeOutputChanges() uses
  // display_ without a null check.
  if (display() == nullptr) return std::nullopt;
  // A change reported after this read is seen by the next question, as a query would have been a
  // moment too early.
  if (takeOutputChanges()) mainOutputBounds_.reset();
  if (!mainOutputBounds_) mainOutputBounds_ = mainOutputBoundsOf(display_);
  return mainOutputBounds_;
}

bool X11Connection::hasXTest() {
  Display *d = display();
  if (d == nullptr) return false;
  if (!hasXTest_) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor) == True;
  }
  return *hasXTest_;
}

bool X11Connection::canReadScreenWithSharedMemory() { return sharedMemoryReadWorks(display()); }

std::optional<X11Rect> mainOutputBoundsOf(_XDisplay *d) {
  if (d == nullptr) return std::nullopt;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const X11Rect whole{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};

  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(d, &eventBase, &errorBase)) return whole;
  // The Current variant returns what the server already knows and does not make it probe the
  // hardware.
  XRRScreenResources *resources = XRRGetScreenResourcesCurrent(d, root);
  if (resources == nullptr) return whole;

  auto boundsOf = [&](RROutput output) -> std::optional<X11Rect> {
    XRROutputInfo *info = XRRGetOutputInfo(d, resources, output);
    if (info == nullptr) return std::nullopt;
    std::optional<X11Rect> rect;
    // A connected output without a CRTC is switched off and has no place on the screen.
    if (info->connection == RR_Connected && info->crtc != 0) {
      if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(d, resources, info->crtc)) {
        if (crtc->width > 0 && crtc->height > 0) {
          // Positions are in root window coordinates: an output to the right of a 1920 pixel wide
          // one may give {1920, 0, 2560, 1440}.
          rect = X11Rect{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
        }
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(info);
    return rect;
  };

  std::optional<X11Rect> found;
  if (const RROutput primary = XRRGetOutputPrimary(d, root); primary != 0) found = boundsOf(primary);
  // Skipped when the primary output gave bounds. A primary that is switched off falls through to
  // the first output in use.
  for (int i = 0; !found && i < resources->noutput; ++i)
    found = boundsOf(resources->outputs[i]);
  XRRFreeScreenResources(resources);
  return found ? found : whole;
}

bool sharedMemoryReadWorks(_XDisplay *d) {
  if (d == nullptr || !XShmQueryExtension(d)) return false;
  const int screen = DefaultScreen(d);
  XShmSegmentInfo segment{};
  // Creates only the image header, with no pixel memory yet; its bytes_per_line sizes the segment
  // below. At 32 bits per pixel, one pixel needs 4 bytes.
  XImage *image =
      XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &segment, 1, 1);
  if (image == nullptr) return false;
  bool ok = false;
  segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  if (segment.shmid >= 0) {
    segment.shmaddr = image->data = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr != reinterpret_cast<char *>(-1)) {
      segment.readOnly = False;
      // A shared-memory attach fails with BadAccess on a display on another machine.
      X11ErrorRouting::takeError(d);
      if (XShmAttach(d, &segment)) {
        // XShmAttach only queues the request. The sync waits until the server has handled it, so a
        // refusal is already recorded when takeError() looks.
        XSync(d, False);
        ok = !X11ErrorRouting::takeError(d) && XShmGetImage(d, RootWindow(d, screen), image, 0, 0, AllPlanes) == True;
        XShmDetach(d, &segment);
        // Makes the server let go of the segment before it is unmapped here, and brings in any
        // late error for the check below.
        XSync(d, False);
        ok = ok && !X11ErrorRouting::takeError(d);
      }
      shmdt(segment.shmaddr);
    }
    // System V segments outlive the process unless removed, so this runs on each path where shmget
    // succeeded.
    shmctl(segment.shmid, IPC_RMID, nullptr);
  }
  image->data = nullptr;
  XDestroyImage(image);
  return ok;
}

}  // namespace farhand::platform
