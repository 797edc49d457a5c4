// A system cursor that cannot be read: every read fails and the cursor observer reports no change.
// The cursor of a Wayland session (the portal's cursor metadata travels inside the PipeWire stream,
// which the GStreamer source of the platform layer does not expose), and of a coordinator given no
// desktop. Main thread.
#pragma once

#include "FarHandCore/Input/SystemCursorSource.h"

namespace farhand::platform {

class UnreadableSystemCursorSource final : public SystemCursorSource {
 public:
  std::optional<CursorImage> currentCursor() override { return std::nullopt; }
  std::optional<CursorImage> themeCursor(std::string_view) override { return std::nullopt; }
};

}  // namespace farhand::platform
