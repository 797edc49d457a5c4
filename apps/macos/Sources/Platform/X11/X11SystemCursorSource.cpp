/*
 * Reads cursor images in two ways over its own lazily opened connection: the cursor now on screen
 * through XFixes, and a named cursor from the theme through Xcursor. Both copy the library's image
 * into a CursorImage and free the original, so the result does not depend on the connection. A
 * lost connection is dropped and opened again on the next call.
 */
#include "Platform/X11/X11SystemCursorSource.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "FarHandCore/Threading/MainThreadCheck.h"
#include "Platform/X11/X11ErrorRouting.h"

namespace farhand::platform {

X11SystemCursorSource::~X11SystemCursorSource() { closeConnection(); }

_XDisplay *X11SystemCursorSource::connection() {
  if (display_ != nullptr && X11ErrorRouting::isLost(display_)) closeConnection();
  if (display_ == nullptr) {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return nullptr;
    X11ErrorRouting::adopt(display_);
    int eventBase = 0;
    int errorBase = 0;
    // Asked once per connection. Only currentCursor() depends on it; themeCursor() works without
    // XFixes.
    hasXFixes_ = XFixesQueryExtension(display_, &eventBase, &errorBase) != 0;
  }
  return display_;
}

void X11SystemCursorSource::closeConnection() {
  if (display_ == nullptr) return;
  // A lost connection is left as it is: closing it blocks inside Xlib.
  if (!X11ErrorRouting::isLost(display_)) XCloseDisplay(display_);
  // Comes after the isLost() check, because release() erases the record that check reads.
  X11ErrorRouting::release(display_);
  display_ = nullptr;
  hasXFixes_ = false;
}

std::optional<CursorImage> X11SystemCursorSource::currentCursor() {
  MainThreadCheck::require();
  Display *display = connection();
  if (display == nullptr || !hasXFixes_) return std::nullopt;
  XFixesCursorImage *image = XFixesGetCursorImage(display);
  // XFixesGetCursorImage waits for the server's reply, so an error it caused is recorded by now.
  // Taking it also clears the flag, which keeps it from failing the next call.
  const bool refused = X11ErrorRouting::takeError(display);
  if (image == nullptr || refused) {
    if (image != nullptr) XFree(image);
    return std::nullopt;
  }
  CursorImage cursor;
  cursor.width = image->width;
  cursor.height = image->height;
  cursor.hotX = image->xhot;
  cursor.hotY = image->yhot;
  if (image->name != nullptr) cursor.name = image->name;
  // The cast makes the product a size_t; a 24 by 24 cursor gives 576 pixels.
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  cursor.pixels.resize(count);
  // Xlib hands the 32-bit pixels out as unsigned long.
  for (std::size_t i = 0; i < count; ++i)
    cursor.pixels[i] = static_cast<std::uint32_t>(image->pixels[i]);
  XFree(image);
  return cursor;
}

std::optional<CursorImage> X11SystemCursorSource::themeCursor(std::string_view name) {
  Display *display = connection();
  if (display == nullptr) return std::nullopt;
  // Xcursor needs a null-terminated name, which a string_view does not promise.
  const std::string file(name);
  // The display supplies only the theme name and default size; the image itself is loaded from the
  // cursor theme's files.
  XcursorImage *image = XcursorLibraryLoadImage(file.c_str(), XcursorGetTheme(display), XcursorGetDefaultSize(display));
  if (image == nullptr) return std::nullopt;
  CursorImage cursor;
  cursor.width = static_cast<int>(image->width);
  cursor.height = static_cast<int>(image->height);
  cursor.hotX = static_cast<int>(image->xhot);
  cursor.hotY = static_cast<int>(image->yhot);
  // Xcursor pixels are already 32 bits wide, so the range is copied as it is, unlike the XFixes
  // pixels above.
  cursor.pixels.assign(image->pixels, image->pixels + static_cast<std::size_t>(image->width) * image->height);
  XcursorImageDestroy(image);
  return cursor;
}

}  // namespace farhand::platform
