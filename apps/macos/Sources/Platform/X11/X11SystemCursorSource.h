// The system cursor of $DISPLAY through XFixes (the current cursor's image, hot spot and, from
// XFixes 2 on, its name) and the display's cursor theme through libXcursor (theme and size as the
// display's resources set them, else the default theme and size).
//
// Main thread only. Asks on a connection of its own whose X errors are routed away from the
// process-wide handlers: a refused read (a server refuses the image of a cursor whose client has
// gone) reads as no cursor, and a lost connection is opened again on the next read.
#pragma once

#include "FarHandCore/Input/SystemCursorSource.h"

struct _XDisplay;

namespace farhand::platform {

class X11SystemCursorSource final : public SystemCursorSource {
 public:
  X11SystemCursorSource() = default;
  X11SystemCursorSource(const X11SystemCursorSource &) = delete;
  X11SystemCursorSource &operator=(const X11SystemCursorSource &) = delete;
  ~X11SystemCursorSource() override;

  std::optional<CursorImage> currentCursor() override;
  std::optional<CursorImage> themeCursor(std::string_view name) override;

 private:
  _XDisplay *connection();
  void closeConnection();

  _XDisplay *display_ = nullptr;
  bool hasXFixes_ = false;
};

}  // namespace farhand::platform
