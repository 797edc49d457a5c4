#include "Platform/X11/XShmScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "Platform/X11/X11ErrorRouting.h"

namespace farhand::platform {

struct XShmScreenGrabber::Connection {
  Display *display = nullptr;
  Window root = 0;
  Visual *visual = nullptr;
  int depth = 0;
  XImage *image = nullptr;
  XShmSegmentInfo segment{};
  bool hasDamage = false;
  int damageEventBase = 0;
  Damage damage = 0;
  XserverRegion changedRegion = 0;

  ~Connection() {
    if (display == nullptr) return;
    releaseImage();
    if (!X11ErrorRouting::isLost(display)) {
      if (damage != 0) XDamageDestroy(display, damage);
      if (changedRegion != 0) XFixesDestroyRegion(display, changedRegion);
    }
    X11ErrorRouting::close(display);
  }

  void releaseImage() {
    if (image == nullptr) return;
    if (!X11ErrorRouting::isLost(display)) {
      XShmDetach(display, &segment);
      XSync(display, False);
    }
    image->data = nullptr;
    XDestroyImage(image);
    image = nullptr;
    shmdt(segment.shmaddr);
    segment = {};
  }

  // A shared-memory image of the given size; false when the server refuses it.
  bool makeImage(int width, int height) {
    releaseImage();
    XImage *made = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (made == nullptr) return false;
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(made->bytes_per_line) * made->height, IPC_CREAT | 0600);
    if (segment.shmid < 0) {
      XDestroyImage(made);
      segment = {};
      return false;
    }
    segment.shmaddr = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
    // Marked for removal at once: it goes away when both sides have detached, even after a crash.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (segment.shmaddr == reinterpret_cast<char *>(-1)) {
      XDestroyImage(made);
      segment = {};
      return false;
    }
    made->data = segment.shmaddr;
    segment.readOnly = False;
    X11ErrorRouting::takeError(display);
    const bool attached =
        XShmAttach(display, &segment) && (XSync(display, False), !X11ErrorRouting::takeError(display));
    image = made;
    if (!attached) {
      made->data = nullptr;
      XDestroyImage(made);
      shmdt(segment.shmaddr);
      image = nullptr;
      segment = {};
      return false;
    }
    return true;
  }
};

XShmScreenGrabber::XShmScreenGrabber(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

XShmScreenGrabber::~XShmScreenGrabber() = default;

std::variant<std::unique_ptr<ScreenGrabber>, GrabberOpenFailure> XShmScreenGrabber::open(const char *displayName) {
  Display *display = X11ErrorRouting::open(displayName);
  if (display == nullptr) return GrabberOpenFailure::noDisplay;
  auto connection = std::make_unique<Connection>();
  connection->display = display;
  const int screen = DefaultScreen(display);
  connection->root = RootWindow(display, screen);
  connection->visual = DefaultVisual(display, screen);
  connection->depth = DefaultDepth(display, screen);

  if (!XShmQueryExtension(display)) return GrabberOpenFailure::sharedMemoryUnavailable;
  if (!connection->makeImage(1, 1)) return GrabberOpenFailure::sharedMemoryUnavailable;
  const XImage *probe = connection->image;
  // The converter reads B, G, R, x bytes: 32 bits per pixel, little-endian, red in the third byte.
  if (probe->bits_per_pixel != 32 || probe->byte_order != LSBFirst || probe->red_mask != 0xff0000 ||
      probe->green_mask != 0xff00 || probe->blue_mask != 0xff) {
    return GrabberOpenFailure::unsupportedPixelFormat;
  }
  if (!XShmGetImage(display, connection->root, connection->image, 0, 0, AllPlanes) ||
      X11ErrorRouting::takeError(display)) {
    return GrabberOpenFailure::sharedMemoryUnavailable;
  }

  int errorBase = 0;
  if (XDamageQueryExtension(display, &connection->damageEventBase, &errorBase)) {
    int fixesEvent = 0, fixesError = 0;
    if (XFixesQueryExtension(display, &fixesEvent, &fixesError)) {
      connection->damage = XDamageCreate(display, connection->root, XDamageReportNonEmpty);
      connection->changedRegion = XFixesCreateRegion(display, nullptr, 0);
      XSync(display, False);
      connection->hasDamage = !X11ErrorRouting::takeError(display);
    }
  }
  return std::unique_ptr<ScreenGrabber>(new XShmScreenGrabber(std::move(connection)));
}

bool XShmScreenGrabber::reportsChanges() const { return connection_->hasDamage; }

bool XShmScreenGrabber::takeChanges(const CaptureArea &area) {
  Connection &c = *connection_;
  if (!c.hasDamage || X11ErrorRouting::isLost(c.display)) return true;
  // The notifications only say "something changed"; the region says where.
  while (XPending(c.display) > 0) {
    XEvent event;
    XNextEvent(c.display, &event);
  }
  XDamageSubtract(c.display, c.damage, None, c.changedRegion);
  int count = 0;
  XRectangle *rectangles = XFixesFetchRegion(c.display, c.changedRegion, &count);
  bool changed = false;
  for (int i = 0; i < count && !changed; ++i) {
    const XRectangle &r = rectangles[i];
    changed =
        r.x < area.x + area.width && r.x + r.width > area.x && r.y < area.y + area.height && r.y + r.height > area.y;
  }
  if (rectangles != nullptr) XFree(rectangles);
  // A failed request is no reason to miss a change.
  return changed || X11ErrorRouting::takeError(c.display) || X11ErrorRouting::isLost(c.display);
}

std::variant<GrabbedImage, GrabFailure> XShmScreenGrabber::grab(const CaptureArea &area) {
  Connection &c = *connection_;
  if (X11ErrorRouting::isLost(c.display)) return GrabFailure{"the connection to the X server was lost", true};
  if (c.image == nullptr || c.image->width != area.width || c.image->height != area.height) {
    if (!c.makeImage(area.width, area.height)) {
      if (X11ErrorRouting::isLost(c.display)) return GrabFailure{"the connection to the X server was lost", true};
      return GrabFailure{"the shared-memory image could not be made", false};
    }
  }
  X11ErrorRouting::takeError(c.display);
  const bool read = XShmGetImage(c.display, c.root, c.image, area.x, area.y, AllPlanes);
  if (X11ErrorRouting::isLost(c.display)) return GrabFailure{"the connection to the X server was lost", true};
  if (!read || X11ErrorRouting::takeError(c.display)) return GrabFailure{"the screen could not be read", false};
  return GrabbedImage{reinterpret_cast<const std::uint8_t *>(c.image->data), c.image->bytes_per_line, c.image->width,
                      c.image->height};
}

}  // namespace farhand::platform
