#include <gtest/gtest.h>

#include <vector>

#include "../../bench/Percentile.h"

using tamberlowen::bench::percentile;

namespace {

// 1, 2, ..., n in a shuffled order: the k-th smallest sample is k.
std::vector<double> oneTo(int n) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) values.push_back(static_cast<double>((i * 7) % n + 1));
  return values;
}

}  // namespace

TEST(PercentileTest, IsTheNearestRankOfTheSortedSamples) {
  struct Case {
    int samples;
    double fraction;
    double expected;
  };
  // Twenty samples, as the glass bench takes per still time: its p95 is the slowest but one, not
  // the slowest, and its p50 the tenth.
  const Case cases[] = {
      {20, 0.95, 19}, {20, 0.5, 10}, {20, 1.0, 20}, {20, 0.0, 1}, {6, 0.95, 6},  {6, 0.5, 3},
      {150, 0.95, 143}, {150, 0.5, 75}, {1, 0.5, 1}, {1, 0.95, 1}, {12, 0.95, 12}, {30, 0.95, 29},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(percentile(oneTo(c.samples), c.fraction), c.expected) << c.samples << " samples, " << c.fraction;
  }
}

TEST(PercentileTest, OneOutlierDoesNotSetTheP95OfTwenty) {
  std::vector<double> values(19, 12.0);
  values.push_back(48.7);
  EXPECT_EQ(percentile(values, 0.95), 12.0);
  EXPECT_EQ(percentile(values, 1.0), 48.7);
}

TEST(PercentileTest, NoSamplesGiveZero) { EXPECT_EQ(percentile({}, 0.5), 0.0); }
