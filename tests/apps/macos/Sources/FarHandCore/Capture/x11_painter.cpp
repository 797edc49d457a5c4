/*
 * Keeps one X connection for the painter's lifetime and draws through it; if the display could not
 * be opened, fill does nothing.
 */
#include "x11_painter.h"

#include <X11/Xlib.h>

namespace farhand {

Painter::Painter() : display_(XOpenDisplay(nullptr)) {}

Painter::~Painter() {
  if (display_) XCloseDisplay(display_);
}

void Painter::fill(int x, int y, int width, int height, unsigned long colour) {
  if (!display_) return;
  const Window root = DefaultRootWindow(display_);
  GC gc = XCreateGC(display_, root, 0, nullptr);
  XSetForeground(display_, gc, colour);
  XFillRectangle(display_, root, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display_, gc);
  // Xlib buffers requests, so without this the rectangle might still be unsent on return.
  XSync(display_, False);
}

}  // namespace farhand
