/*
 * Feeds timed presses to a click counter and compares the running count after each one. A press
 * continues the series only with the same button, close enough in time and place to the press
 * before it; otherwise counting restarts at 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FarHandCore/Input/ClickCounter.h"

namespace farhand {
namespace {

TEST(ClickCounterTest, CountsSeriesOfPressesWithinTheIntervalAndDistance) {
  struct Press {
    MouseButton button;
    QPointF position;
    std::uint64_t timestamp;
    int count;
  };
  struct Case {
    const char *name;
    std::vector<Press> presses;
  };
  const auto L = MouseButton::left;
  const auto R = MouseButton::right;
  const std::vector<Case> cases{
      {"single", {{L, {10, 10}, 1000, 1}}},
      {"double and triple", {{L, {10, 10}, 1000, 1}, {L, {11, 9}, 1300, 2}, {L, {10, 10}, 1700, 3}}},
      {"a fourth at the interval's end",
       {{L, {0, 0}, 0, 1}, {L, {0, 0}, 400, 2}, {L, {0, 0}, 800, 3}, {L, {0, 0}, 1200, 4}}},
      {"too slow", {{L, {10, 10}, 1000, 1}, {L, {10, 10}, 1401, 1}}},
      {"too far", {{L, {10, 10}, 1000, 1}, {L, {16, 10}, 1100, 1}, {L, {16, 10}, 1200, 2}}},
      {"another button", {{L, {10, 10}, 1000, 1}, {R, {10, 10}, 1100, 1}, {L, {10, 10}, 1200, 1}}},
      {"time running backwards", {{L, {10, 10}, 1000, 1}, {L, {10, 10}, 900, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClickCounter counter;
    for (const Press &press : c.presses) {
      // The limits are 400 for time and 5 for distance. A gap of exactly 400 still counts, 401
      // does not, and a move of 6 is too far. Gaps run from the previous press, so a fourth press
      // at 1200 continues.
      EXPECT_EQ(counter.press(press.button, press.position, press.timestamp, {400, 5}), press.count);
    }
  }
}

TEST(ClickCounterTest, ResetStartsANewSeries) {
  ClickCounter counter;
  EXPECT_EQ(counter.press(MouseButton::left, {0, 0}, 10, {400, 5}), 1);
  counter.reset();
  EXPECT_EQ(counter.press(MouseButton::left, {0, 0}, 20, {400, 5}), 1);
}

}  // namespace
}  // namespace farhand
