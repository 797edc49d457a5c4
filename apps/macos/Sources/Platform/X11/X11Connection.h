// The process's one cached connection to the X display named by $DISPLAY, for the quick questions
// the host asks of its screen: where the main output is, whether synthetic input (XTest) and
// shared-memory reads (MIT-SHM) are available. The input sink posts on it as well.
//
// Main thread only. Opens lazily and tries again on the next call when no display opened, so a
// display that appears later is found. Its X errors go through X11ErrorRouting: a refused request
// does not end the process, and a lost connection is opened again on the next call. Capture runs
// on its own connection, never this one.
//
// The input sink asks these questions for every batch it posts, so the answers that rarely change
// cost no round trip to the server: whether XTest is present is asked once per connection, and
// the main output's bounds are kept until the server reports a RandR change of the screen, a CRTC
// or an output (selected on the root window when the connection opens). The connection's event
// queue belongs to this object: each bounds question first reads what the server has sent, without
// waiting, and drops every event other than those changes.
#pragma once

#include <optional>

struct _XDisplay;

namespace farhand::platform {

struct X11Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const X11Rect &) const = default;
};

class X11Connection {
 public:
  static X11Connection &shared();

  X11Connection(const X11Connection &) = delete;
  X11Connection &operator=(const X11Connection &) = delete;
  ~X11Connection();

  // The open display, or null when $DISPLAY does not open.
  _XDisplay *display();

  // The primary RandR output, else the first connected output with a CRTC, else the whole screen;
  // none without a display. Asks the server only after a RandR change (or a new connection).
  std::optional<X11Rect> mainOutputBounds();

  // The XTest extension is present on an open display. Asks the server once per connection.
  bool hasXTest();

  // An open display whose root window can be read through MIT-SHM.
  bool canReadScreenWithSharedMemory();

 private:
  X11Connection() = default;
  // Forgets what was learnt of the previous connection and starts watching RandR changes on `display`.
  void startKnowing(_XDisplay *display);
  // Reads the events the server has sent so far (never waits); true when one was a RandR change.
  bool takeOutputChanges();

  _XDisplay *display_ = nullptr;
  // What is known of display_.
  std::optional<bool> hasXTest_;
  std::optional<X11Rect> mainOutputBounds_;
  int randrEventBase_ = -1;  // -1: the server has no RandR, and outputs never change
};

// The main-output lookup on any connection (capture uses its own). Pure apart from X requests.
std::optional<X11Rect> mainOutputBoundsOf(_XDisplay *display);

// MIT-SHM present and a one-pixel shared-memory read of the root window succeeds. The connection
// must be adopted by X11ErrorRouting (a refused attach is an X error).
bool sharedMemoryReadWorks(_XDisplay *display);

}  // namespace farhand::platform
