/*
 * Converts the shared connection's main output bounds to the input target's doubles, or returns a
 * default-built target without bounds.
 */
#include "Platform/X11/X11DisplayTarget.h"

#include "Platform/X11/X11Connection.h"

namespace farhand::platform {

InputDisplayTarget X11DisplayTarget::mainDisplay() {
  const auto rect = X11Connection::shared().mainOutputBounds();
  if (!rect) return InputDisplayTarget{};
  return InputDisplayTarget{DisplayRect{double(rect->x), double(rect->y), double(rect->width), double(rect->height)}};
}

}  // namespace farhand::platform
