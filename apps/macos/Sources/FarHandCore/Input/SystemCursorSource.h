// Where the cursor observer reads the pointer the display shows now, and the cursor theme's images
// it compares unnamed cursors with.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farhand::platform {

struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  // The name the toolkit gave the cursor ("left_ptr", "pointer", ...); empty when unnamed.
  std::string name;
  // Premultiplied ARGB, row by row, width × height values (empty when the pixels are unknown).
  std::vector<std::uint32_t> pixels;
};

class SystemCursorSource {
 public:
  virtual ~SystemCursorSource() = default;
  // The cursor shown now; none when it cannot be read (no display, no XFixes).
  virtual std::optional<CursorImage> currentCursor() = 0;
  // The cursor theme's image of that name at the display's cursor size (unnamed); none when the
  // theme has no cursor of that name.
  virtual std::optional<CursorImage> themeCursor(std::string_view name) = 0;
};

}  // namespace farhand::platform
