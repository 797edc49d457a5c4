// The percentiles every benchmark in bench/ reports, by nearest rank: the smallest sample with at
// least `fraction` of all samples at or below it. Of 20 samples the p50 is the tenth and the p95 the
// slowest but one; fraction 1 is the largest. One definition for all of them, so that a figure read
// against another benchmark's (a session against its floor) means the same thing. Header-only,
// included by path like tools/ToolCommandLine.h; 0 for no samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tamberlowen::bench {

inline double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const double share = std::clamp(fraction, 0.0, 1.0);
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace tamberlowen::bench
