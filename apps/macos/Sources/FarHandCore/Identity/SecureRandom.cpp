/*
 * Every draw goes through bytes(), which rejects a short fill, so uniform() never computes with
 * bytes the source did not deliver.
 */
#include "FarHandCore/Identity/SecureRandom.h"

#include <limits>

std::vector<std::uint8_t> SecureRandom::bytes(std::size_t count, RandomByteSource &source) {
  std::vector<std::uint8_t> buffer(count);
  const std::size_t filled = source.fill(buffer).count;
  if (filled != count) {
    throw SecureRandomError("expected " + std::to_string(count) + " bytes, got " + std::to_string(filled));
  }
  return buffer;
}

std::uint32_t SecureRandom::uniform(std::uint32_t upperBound, RandomByteSource &source) {
  constexpr std::uint32_t maximum = std::numeric_limits<std::uint32_t>::max();
  // For upperBound 10 the limit is 4294967290. The six values from there to 4294967295 are drawn
  // again, since they would make remainders 0 to 5 slightly likelier.
  const std::uint32_t limit = maximum / upperBound * upperBound;
  for (;;) {
    const std::vector<std::uint8_t> drawn = bytes(4, source);
    const std::uint32_t value = std::uint32_t(drawn[0]) | std::uint32_t(drawn[1]) << 8 | std::uint32_t(drawn[2]) << 16 |
                                std::uint32_t(drawn[3]) << 24;
    if (value < limit) return value % upperBound;
  }
}
