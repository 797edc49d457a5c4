// The system cursor of $DISPLAY through XFixes (the current cursor's image, hot spot and, from
// XFixes 2 on, its name) and the display's cursor theme through libXcursor (theme and size as the
// display's resources set them, else the default theme and size).
//
// Main thread only; asks on the process's shared X connection.
#pragma once

#include "Platform/SystemCursorSource.h"

namespace farhand::platform {

class X11SystemCursorSource final : public SystemCursorSource {
 public:
  std::optional<CursorImage> currentCursor() override;
  std::optional<CursorImage> themeCursor(std::string_view name) override;

 private:
  // Whether XFixes is there, asked once per source.
  std::optional<bool> hasXFixes_;
};

}  // namespace farhand::platform
