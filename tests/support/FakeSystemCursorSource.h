// A system cursor and a cursor theme in memory, for tests of the cursor observer and of what drives
// it. The test keeps a pointer to the fake after handing it to the observer and sets the cursor.
#pragma once

#include <map>
#include <string>

#include "FarHandCore/Input/SystemCursorSource.h"

namespace farhand::platform {

class FakeSystemCursorSource final : public SystemCursorSource {
 public:
  // The cursor shown now; none makes the read fail.
  std::optional<CursorImage> shown;
  // The theme's cursors by name.
  std::map<std::string, CursorImage, std::less<>> theme;

  int reads() const { return reads_; }

  std::optional<CursorImage> currentCursor() override {
    ++reads_;
    return shown;
  }
  std::optional<CursorImage> themeCursor(std::string_view name) override {
    const auto found = theme.find(name);
    if (found == theme.end()) return std::nullopt;
    return found->second;
  }

 private:
  int reads_ = 0;
};

}  // namespace farhand::platform
