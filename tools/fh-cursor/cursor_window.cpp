// cursor-window: another X client for the fh-cursor test. Covers the screen of $DISPLAY with a
// window under the pointer and, for each cursor name read from stdin (one a line), shows the
// theme's cursor of that name on it and prints "shown NAME". Stays connected until stdin ends, so
// the cursors it shows stay readable by others.
#include "../ToolCommandLine.h"
// After the tools' header: Xlib's macros stay out of it.
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv) {
  constexpr const char *usage = "usage: cursor-window < CURSOR-NAMES   (one cursor name a line)\n";
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usage)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "cursor-window", {})) return *refused;
  if (argc > 1) {
    std::fputs(usage, stderr);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cursor-window: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                                      DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect, &attributes);
  XMapRaised(display, window);
  XWarpPointer(display, 0, window, 0, 0, 0, 0, 100, 100);
  XSync(display, False);
  std::string name;
  while (std::getline(std::cin, name)) {
    const Cursor cursor = XcursorLibraryLoadCursor(display, name.c_str());
    if (cursor == 0) {
      std::printf("missing %s\n", name.c_str());
    } else {
      XDefineCursor(display, window, cursor);
      XFreeCursor(display, cursor);
      XSync(display, False);
      std::printf("shown %s\n", name.c_str());
    }
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
