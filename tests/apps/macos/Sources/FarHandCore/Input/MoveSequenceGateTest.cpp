/*
 * Checks that a move passes only when its sequence number is above the highest accepted so far,
 * and that a reset forgets that number.
 */
#include <gtest/gtest.h>

#include <limits>

#include "FarHandCore/Input/MoveSequenceGate.h"

using farhand::MoveSequenceGate;

TEST(MoveSequenceGate, AcceptsOnlyRisingNumbers) {
  MoveSequenceGate gate;
  EXPECT_FALSE(gate.highestAccepted());
  EXPECT_TRUE(gate.accept(1));
  EXPECT_TRUE(gate.accept(5));
  EXPECT_FALSE(gate.accept(5));
  EXPECT_FALSE(gate.accept(3));
  EXPECT_TRUE(gate.accept(6));
  EXPECT_EQ(gate.highestAccepted(), 6);
  gate.reset();
  EXPECT_TRUE(gate.accept(1));
}

TEST(MoveSequenceGate, AcceptsZeroAndNegativesButNeverTheSmallestValue) {
  MoveSequenceGate gate;
  // The smallest value is refused even by a fresh gate.
  EXPECT_FALSE(gate.accept(std::numeric_limits<std::int64_t>::min()));
  EXPECT_TRUE(gate.accept(-7));
  EXPECT_TRUE(gate.accept(0));
}
