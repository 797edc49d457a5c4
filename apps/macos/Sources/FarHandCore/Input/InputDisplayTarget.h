// The screen area that normalised wire coordinates map onto: the host's main display, in device
// pixels of the desktop (the desktop backend reads it).
#pragma once

#include "FarHandCore/Input/InjectedEvent.h"

namespace farhand {

struct DisplayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const DisplayRect &) const = default;
};

struct InputDisplayTarget {
  DisplayRect bounds;

  bool isValid() const { return bounds.width > 0 && bounds.height > 0; }

  // Each coordinate is clamped to 0 ... 1, then scaled onto the bounds; (1, 1) is the bottom-right
  // corner point itself.
  DisplayPoint point(double normalizedX, double normalizedY) const;

  bool operator==(const InputDisplayTarget &) const = default;
};

}  // namespace farhand
