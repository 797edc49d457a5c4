// Keeps X errors on the connections we open from ending the process.
//
// Xlib's error handlers are process-wide, and its defaults exit on any protocol error and on a lost
// connection. adopt() installs (once) handlers that record errors for adopted connections and
// return, and pass every other connection's errors to the handlers that were there before; the
// handlers are never swapped again, so connections on other threads keep their routing. Any
// thread; each adopted connection must be used by one thread at a time.
#pragma once

struct _XDisplay;

namespace farhand::platform {

class X11ErrorRouting {
 public:
  // Opens the named display ($DISPLAY for null) and adopts it; null when it does not open.
  static _XDisplay *open(const char *displayName = nullptr);
  // Releases an adopted connection and closes it, unless it was lost: closing a lost connection
  // blocks forever inside Xlib, so it is left as it is.
  static void close(_XDisplay *display);

  static void adopt(_XDisplay *display);
  // Call before closing the connection.
  static void release(_XDisplay *display);
  // Whether a protocol error arrived on the connection since the last call; clears it.
  static bool takeError(_XDisplay *display);
  // Whether the connection to the server was lost; every later request on it does nothing.
  static bool isLost(_XDisplay *display);
};

}  // namespace farhand::platform
