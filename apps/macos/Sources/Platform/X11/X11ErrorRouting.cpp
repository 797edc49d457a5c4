#include "Platform/X11/X11ErrorRouting.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

namespace farhand::platform {
namespace {

struct ConnectionState {
  bool error = false;
  bool lost = false;
};

struct Registry {
  std::mutex mutex;
  std::map<Display *, ConnectionState> connections;
  XErrorHandler previousError = nullptr;
  XIOErrorHandler previousIOError = nullptr;
};

// Never destroyed: the handlers stay installed until the process ends, and connections held by
// other static objects are closed after this file's statics would have gone.
Registry &registry() {
  static Registry *const instance = new Registry;
  return *instance;
}

int routeError(Display *display, XErrorEvent *event) {
  Registry &r = registry();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(r.mutex);
    if (const auto found = r.connections.find(display); found != r.connections.end()) {
      found->second.error = true;
      return 0;
    }
    previous = r.previousError;
  }
  return previous != nullptr ? previous(display, event) : 0;
}

int routeIOError(Display *display) {
  Registry &r = registry();
  XIOErrorHandler previous = nullptr;
  {
    std::lock_guard lock(r.mutex);
    if (const auto found = r.connections.find(display); found != r.connections.end()) {
      found->second.lost = true;
      return 0;
    }
    previous = r.previousIOError;
  }
  return previous != nullptr ? previous(display) : 0;
}

// Called after the IO error handler returns; returning here (instead of exiting) leaves the
// connection dead, and Xlib answers every later request on it with a failure.
void keepProcessAlive(Display *, void *) {}

}  // namespace

void X11ErrorRouting::adopt(_XDisplay *display) {
  Registry &r = registry();
  static std::once_flag installed;
  std::call_once(installed, [&r] {
    r.previousError = XSetErrorHandler(&routeError);
    r.previousIOError = XSetIOErrorHandler(&routeIOError);
  });
  {
    std::lock_guard lock(r.mutex);
    r.connections[display] = {};
  }
  XSetIOErrorExitHandler(display, &keepProcessAlive, nullptr);
}

_XDisplay *X11ErrorRouting::open(const char *displayName) {
  Display *display = XOpenDisplay(displayName);
  if (display != nullptr) adopt(display);
  return display;
}

void X11ErrorRouting::close(_XDisplay *display) {
  if (!isLost(display)) XCloseDisplay(display);
  release(display);
}

void X11ErrorRouting::release(_XDisplay *display) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  r.connections.erase(display);
}

bool X11ErrorRouting::takeError(_XDisplay *display) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.connections.find(display);
  if (found == r.connections.end()) return false;
  const bool error = found->second.error;
  found->second.error = false;
  return error;
}

bool X11ErrorRouting::isLost(_XDisplay *display) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  const auto found = r.connections.find(display);
  return found != r.connections.end() && found->second.lost;
}

}  // namespace farhand::platform
