/*
 * Places a normalised point on the display.
 */
#include "FarHandCore/Input/InputDisplayTarget.h"

namespace farhand {
namespace {

double clampUnit(double value) {
  if (!(value > 0)) return 0;  // also NaN
  return value > 1 ? 1 : value;
}

}  // namespace

DisplayPoint InputDisplayTarget::point(double normalizedX, double normalizedY) const {
  // With bounds at x 100 and width 1920, 0.5 gives 1060 and 1.5 is clamped and gives 2020.
  return DisplayPoint{bounds.x + clampUnit(normalizedX) * bounds.width,
                      bounds.y + clampUnit(normalizedY) * bounds.height};
}

}  // namespace farhand
