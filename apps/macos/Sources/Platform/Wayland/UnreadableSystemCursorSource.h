// The system cursor on a Wayland session: an application cannot read the pointer's shape there
// (the portal's cursor metadata travels inside the PipeWire stream, which the GStreamer source of
// this platform does not expose), so every read fails and the cursor observer reports no change.
// Main thread.
#pragma once

#include "FarHandCore/Input/SystemCursorSource.h"

namespace farhand::platform {

class UnreadableSystemCursorSource final : public SystemCursorSource {
 public:
  std::optional<CursorImage> currentCursor() override { return std::nullopt; }
  std::optional<CursorImage> themeCursor(std::string_view) override { return std::nullopt; }
};

}  // namespace farhand::platform
