/*
 * Compares each press with the one stored before it, not with the first of the series, so a long
 * series may drift.
 */
#include "FarHandCore/Input/ClickCounter.h"

#include <algorithm>
#include <cmath>

namespace farhand {

int ClickCounter::press(MouseButton button, QPointF position, std::uint64_t timestampMilliseconds, Limits limits) {
  // The order check must precede the unsigned subtraction, which would otherwise wrap. With a 400
  // ms interval, presses at 1000 and 1400 count 1 and 2; one at 1401 starts over.
  const bool continues = last_ && last_->button == button && timestampMilliseconds >= last_->timestamp &&
                         timestampMilliseconds - last_->timestamp <=
                             static_cast<std::uint64_t>(std::max(limits.intervalMilliseconds, 0)) &&
                         std::abs(position.x() - last_->position.x()) <= limits.distance &&
                         std::abs(position.y() - last_->position.y()) <= limits.distance;
  const int count = continues ? last_->count + 1 : 1;
  last_ = Press{button, position, timestampMilliseconds, count};
  return count;
}

}  // namespace farhand
