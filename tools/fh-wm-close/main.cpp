// fh-wm-close WINDOW
//
// Asks an X window to close the way a window manager does: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, sent to the window (decimal or 0x-hexadecimal id) on $DISPLAY. The window's
// program decides what closing means; nothing is destroyed (unlike `xdotool windowclose`).
// Exit status: 0 sent, 1 no display or the window does not take WM_DELETE_WINDOW, 2 usage.
#include "../ToolCommandLine.h"
// After the tools' header: Xlib's macros stay out of it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  constexpr const char *usage = "usage: fh-wm-close WINDOW\n";
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-wm-close", {})) return *refused;
  if (argc != 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  char *end = nullptr;
  const unsigned long window = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || window == 0) {
    std::fprintf(stderr, "fh-wm-close: not a window id: %s\n", argv[1]);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "fh-wm-close: cannot open the display\n");
    return 1;
  }
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom *supported = nullptr;
  int count = 0;
  bool takesDelete = false;
  if (XGetWMProtocols(display, window, &supported, &count) != 0) {
    for (int i = 0; i < count; ++i)
      takesDelete = takesDelete || supported[i] == deleteWindow;
    XFree(supported);
  }
  if (!takesDelete) {
    std::fprintf(stderr, "fh-wm-close: window 0x%lx does not take WM_DELETE_WINDOW\n", window);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
