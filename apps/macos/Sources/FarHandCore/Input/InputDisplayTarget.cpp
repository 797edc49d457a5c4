#include "FarHandCore/Input/InputDisplayTarget.h"

#include "Platform/X11/X11Connection.h"

namespace farhand {
namespace {

double clampUnit(double value) {
  if (!(value > 0)) return 0;  // also NaN
  return value > 1 ? 1 : value;
}

}  // namespace

InputDisplayTarget InputDisplayTarget::mainDisplay() {
  const auto rect = platform::X11Connection::shared().mainOutputBounds();
  if (!rect) return InputDisplayTarget{};
  return InputDisplayTarget{DisplayRect{double(rect->x), double(rect->y), double(rect->width), double(rect->height)}};
}

DisplayPoint InputDisplayTarget::point(double normalizedX, double normalizedY) const {
  return DisplayPoint{bounds.x + clampUnit(normalizedX) * bounds.width,
                      bounds.y + clampUnit(normalizedY) * bounds.height};
}

}  // namespace farhand
