// Counts the clicks of a series of presses as the desktop counts double clicks: a press of the same
// button within the double-click interval and distance of the previous press continues the series
// (2, 3, 4, ...); any other press starts a new series at 1. Qt itself only tells the second press
// apart, so triple and longer clicks are counted here.
//
// Plain value; main thread. Timestamps are the events' own milliseconds; one that runs backwards
// starts a new series.
#pragma once

#include <QPointF>
#include <cstdint>
#include <optional>

#include "FarHandCore/Input/MouseButton.h"

namespace farhand {

class ClickCounter {
 public:
  struct Limits {
    int intervalMilliseconds = 400;  // longest pause between two presses of one series
    double distance = 5;             // farthest a press may lie from the previous one, on each axis
  };

  // The click count of this press (at least 1).
  int press(MouseButton button, QPointF position, std::uint64_t timestampMilliseconds, Limits limits);

  // Forgets the series: the next press counts 1.
  void reset() { last_.reset(); }

 private:
  struct Press {
    MouseButton button;
    QPointF position;
    std::uint64_t timestamp;
    int count;
  };
  std::optional<Press> last_;
};

}  // namespace farhand
