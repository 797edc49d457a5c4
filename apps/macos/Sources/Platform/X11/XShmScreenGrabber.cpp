#include "Platform/X11/XShmScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "Platform/X11/X11ErrorRouting.h"

namespace farhand::platform {

struct XShmScreenGrabber::Connection {
  Display *display = nullptr;
  Window root = 0;
  Visual *visual = nullptr;
  int depth = 0;
  XImage *image = nullptr;
  XShmSegmentInfo segment{};
  std::vector<XImage *> bandImages;  // headers over rows of `image`, for reads in bands
  bool hasDamage = false;
  int damageEventBase = 0;
  Damage damage = 0;
  XserverRegion changedRegion = 0;  // what one subtraction took
  XserverRegion pendingRegion = 0;  // what the subtractions since the last takeChanges() took
  unsigned long takenSerial = 0;    // request number of the last subtraction
  bool notifiedSinceTaken = false;  // a fresh notification came since the last takeChanges()
  XRectangle notifiedGeometry{};    // the root window's geometry, as the last one gave it
  bool lossSignalled = false;
  int wakeFd = -1;

  ~Connection() {
    if (wakeFd >= 0) ::close(wakeFd);
    if (display == nullptr) return;
    releaseImage();
    if (!X11ErrorRouting::isLost(display)) {
      if (damage != 0) XDamageDestroy(display, damage);
      if (changedRegion != 0) XFixesDestroyRegion(display, changedRegion);
      if (pendingRegion != 0) XFixesDestroyRegion(display, pendingRegion);
    }
    X11ErrorRouting::close(display);
  }

  // Reads what the server sent; true when a damage notification reports a change that no
  // subtraction took yet (one sent before the last subtraction was processed is stale).
  bool readNotifications() {
    bool fresh = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == damageEventBase + XDamageNotify && event.xany.serial >= takenSerial) {
        fresh = true;
        notifiedSinceTaken = true;
        notifiedGeometry = reinterpret_cast<const XDamageNotifyEvent &>(event).geometry;
      }
    }
    return fresh;
  }

  // Moves the damage into pendingRegion; the damage object is empty again and notifies at the next
  // change.
  void takeDamage() {
    takenSerial = NextRequest(display);
    XDamageSubtract(display, damage, None, changedRegion);
    XFixesUnionRegion(display, pendingRegion, pendingRegion, changedRegion);
  }

  // Headers only: their rows belong to `image`.
  void releaseBands() {
    for (XImage *band : bandImages) {
      band->data = nullptr;
      XDestroyImage(band);
    }
    bandImages.clear();
  }

  // Headers of whole rows over `image`, top to bottom, `count` or fewer (a short image), each but
  // the last of equal height; false when Xlib has no memory for one.
  bool makeBands(int count) {
    const int rows = (image->height + count - 1) / count;
    if (!bandImages.empty() && bandImages.front()->height == rows) return true;
    releaseBands();
    for (int top = 0; top < image->height; top += rows) {
      const int height = std::min(rows, image->height - top);
      XImage *band = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap,
                                     image->data + static_cast<std::ptrdiff_t>(top) * image->bytes_per_line, &segment,
                                     static_cast<unsigned>(image->width), static_cast<unsigned>(height));
      if (band == nullptr) {
        releaseBands();
        return false;
      }
      bandImages.push_back(band);
    }
    return true;
  }

  void releaseImage() {
    releaseBands();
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

GrabberOpening XShmScreenGrabber::open(const char *displayName) {
  Display *display = X11ErrorRouting::open(displayName);
  if (display == nullptr) return GrabberOpenFailure::noDisplay;
  auto connection = std::make_unique<Connection>();
  connection->display = display;
  // Out of descriptors when this fails: nothing else would open either.
  connection->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (connection->wakeFd < 0) return GrabberOpenFailure::noDisplay;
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
      connection->pendingRegion = XFixesCreateRegion(display, nullptr, 0);
      XSync(display, False);
      connection->hasDamage = !X11ErrorRouting::takeError(display);
    }
  }
  return std::unique_ptr<ScreenGrabber>(new XShmScreenGrabber(std::move(connection)));
}

bool XShmScreenGrabber::reportsChanges() const { return connection_->hasDamage; }

std::optional<std::chrono::milliseconds> XShmScreenGrabber::stillRefresh() const {
  if (!connection_->hasDamage) return std::nullopt;
  return std::chrono::milliseconds(1000);
}

bool XShmScreenGrabber::takeChanges(const CaptureArea &area) {
  Connection &c = *connection_;
  if (!c.hasDamage || X11ErrorRouting::isLost(c.display)) return true;
  // Notifications read now came before the subtraction below, which takes their changes.
  c.readNotifications();
  c.takeDamage();
  // An area that covers the whole screen changed whenever anything did: asking where would be a
  // round trip to the server before the read can start. What changes before the server has the
  // subtraction is taken with it, and is in the read that follows this answer.
  const XRectangle &screen = c.notifiedGeometry;
  if (std::exchange(c.notifiedSinceTaken, false) && area.x <= screen.x && area.y <= screen.y &&
      area.x + area.width >= screen.x + screen.width && area.y + area.height >= screen.y + screen.height) {
    XFixesSetRegion(c.display, c.pendingRegion, nullptr, 0);
    XFlush(c.display);
    return true;
  }
  // The notifications only say "something changed"; the region says where.
  int count = 0;
  XRectangle *rectangles = XFixesFetchRegion(c.display, c.pendingRegion, &count);
  XFixesSetRegion(c.display, c.pendingRegion, nullptr, 0);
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

GrabResult XShmScreenGrabber::grab(const CaptureArea &area) { return grabInBands(area, 1, {}); }

GrabResult XShmScreenGrabber::grabInBands(const CaptureArea &area, int bands,
                                          const std::function<void(const GrabbedImage &image, int rows)> &rowsRead) {
  Connection &c = *connection_;
  const auto lost = [] { return GrabFailure{"the connection to the X server was lost", true}; };
  if (X11ErrorRouting::isLost(c.display)) return lost();
  if (c.image == nullptr || c.image->width != area.width || c.image->height != area.height) {
    if (!c.makeImage(area.width, area.height)) {
      if (X11ErrorRouting::isLost(c.display)) return lost();
      return GrabFailure{"the shared-memory image could not be made", false};
    }
  }
  const GrabbedImage image{reinterpret_cast<const std::uint8_t *>(c.image->data), c.image->bytes_per_line,
                           c.image->width, c.image->height};
  bands = std::clamp(bands, 1, c.image->height);
  // Without headers for the bands, the image is read whole.
  if (bands > 1) bands = c.makeBands(bands) ? static_cast<int>(c.bandImages.size()) : 1;
  X11ErrorRouting::takeError(c.display);
  int rows = 0;
  for (int band = 0; band < bands; ++band) {
    XImage *part = bands == 1 ? c.image : c.bandImages[static_cast<std::size_t>(band)];
    const bool read = XShmGetImage(c.display, c.root, part, area.x, area.y + rows, AllPlanes);
    if (X11ErrorRouting::isLost(c.display)) return lost();
    if (!read || X11ErrorRouting::takeError(c.display)) return GrabFailure{"the screen could not be read", false};
    rows += part->height;
    if (rowsRead) rowsRead(image, rows);
  }
  return image;
}

ChangeWait XShmScreenGrabber::waitForChange(std::optional<std::chrono::steady_clock::time_point> deadline) {
  Connection &c = *connection_;
  while (true) {
    const bool lost = X11ErrorRouting::isLost(c.display);
    const bool listening = c.hasDamage && !lost;
    if (listening && c.readNotifications()) {
      c.takeDamage();
      XFlush(c.display);
      return ChangeWait::changed;
    }
    if (c.hasDamage && X11ErrorRouting::isLost(c.display) && !c.lossSignalled) {
      c.lossSignalled = true;
      return ChangeWait::changed;
    }
    timespec timeout{};
    if (deadline) {
      const auto left = *deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return ChangeWait::timedOut;
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    }
    pollfd watched[2] = {{c.wakeFd, POLLIN, 0}, {ConnectionNumber(c.display), POLLIN, 0}};
    const int ready = ppoll(watched, listening ? 2 : 1, deadline ? &timeout : nullptr, nullptr);
    if (ready < 0 && errno != EINTR) return ChangeWait::woken;  // the caller decides again
    if ((watched[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(c.wakeFd, &count, sizeof count);
      return ChangeWait::woken;
    }
    // The connection is readable (or closed): read it at the top.
  }
}

void XShmScreenGrabber::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(connection_->wakeFd, &one, sizeof one);
}

}  // namespace farhand::platform
