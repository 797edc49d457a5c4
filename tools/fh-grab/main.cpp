// fh-grab: writes a window of $DISPLAY, or the whole screen, to a PNG file.
//
//   fh-grab [--window ID] OUT.png
//
// ID is an X window id in decimal or 0x-hexadecimal (as xdotool prints it); without it the root
// window is grabbed. A window is grabbed as it shows on the screen (clipped to the screen). Prints
// "WIDTHxHEIGHT" on success; exit status 1 when the display, the window or the file fails, 2 for a
// usage error.
#include <QImage>

#include "../ToolCommandLine.h"
// After Qt: Xlib defines names (Status, Bool) that Qt headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int ignoreErrors(Display *, XErrorEvent *) { return 0; }

constexpr const char *usageText = "usage: fh-grab [--window ID] OUT.png\n";

}  // namespace

int main(int argc, char **argv) {
  if (const auto done = ToolCommandLine::answerHelp(argc, argv, usageText)) return *done;
  if (const auto refused = ToolCommandLine::refuseUnknownOption(argc, argv, "fh-grab", {{"--window", true}}))
    return *refused;
  std::string out;
  Window window = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--window" && i + 1 < argc) {
      window = static_cast<Window>(std::strtoul(argv[++i], nullptr, 0));
    } else if (out.empty() && !arg.starts_with("--")) {
      out = arg;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fputs(usageText, stderr);
    return 2;
  }
  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "fh-grab: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  const Window root = DefaultRootWindow(display);
  if (window == 0) window = root;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    std::fprintf(stderr, "fh-grab: the window is not shown\n");
    XCloseDisplay(display);
    return 1;
  }
  // Read from the root window, so what shows on the screen is what is grabbed.
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
  XWindowAttributes rootAttributes{};
  XGetWindowAttributes(display, root, &rootAttributes);
  const int left = std::max(0, x), top = std::max(0, y);
  const int right = std::min(rootAttributes.width, x + attributes.width);
  const int bottom = std::min(rootAttributes.height, y + attributes.height);
  if (right <= left || bottom <= top) {
    std::fprintf(stderr, "fh-grab: the window is off the screen\n");
    XCloseDisplay(display);
    return 1;
  }
  XImage *image = XGetImage(display, root, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "fh-grab: the screen could not be read\n");
    XCloseDisplay(display);
    return 1;
  }
  QImage picture(image->width, image->height, QImage::Format_RGB32);
  for (int row = 0; row < image->height; ++row) {
    auto *line = reinterpret_cast<QRgb *>(picture.scanLine(row));
    for (int column = 0; column < image->width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      line[column] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                          static_cast<int>((pixel & image->green_mask) >> 8), static_cast<int>(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  if (!picture.save(QString::fromStdString(out), "PNG")) {
    std::fprintf(stderr, "fh-grab: cannot write %s\n", out.c_str());
    return 1;
  }
  std::printf("%dx%d\n", picture.width(), picture.height());
  return 0;
}
