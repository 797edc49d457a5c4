/*
 * Checks bounded random numbers and byte strings, mostly with a scripted source whose 32-bit words
 * are known in advance. That makes rejected draws and short reads repeatable; the last test uses
 * the system generator.
 */
#include <gtest/gtest.h>

#include <set>

#include "FarHandCore/Identity/SecureRandom.h"
#include "ScriptedByteSource.h"

TEST(SecureRandom, UniformDrawsAgainAtOrAboveTheLimit) {
  // For 10 the limit is 4294967290: that value and above are drawn again.
  ScriptedByteSource source(ScriptedByteSource::words({4294967295u, 4294967290u, 4294967289u}));
  // 4294967290 is the largest multiple of 10 within 32 bits. The first two words are rejected and
  // 4294967289 % 10 gives 9, hence three calls.
  EXPECT_EQ(SecureRandom::uniform(10, source), 9u);
  EXPECT_EQ(source.calls(), 3);

  ScriptedByteSource small(ScriptedByteSource::words({0x12345678u}));
  // 0x12345678 is 305419896, far below the limit, so one word suffices and the result is 896.
  EXPECT_EQ(SecureRandom::uniform(1000, small), 0x12345678u % 1000);

  // For 2^31 + 1 the limit is 2^31 + 1 itself: half of all values are drawn again.
  ScriptedByteSource half(ScriptedByteSource::words({0x80000001u, 0x80000000u}));
  EXPECT_EQ(SecureRandom::uniform(0x80000001u, half), 0x80000000u);
}

TEST(SecureRandom, UniformOfOneIsZero) {
  ScriptedByteSource source(ScriptedByteSource::words({0xfffffffeu}));
  EXPECT_EQ(SecureRandom::uniform(1, source), 0u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(SecureRandom::uniform(1), 0u);
}

TEST(SecureRandom, ShortFillIsAnError) {
  ScriptedByteSource source({1, 2, 3});
  try {
    SecureRandom::uniform(10, source);
    FAIL() << "no error";
  } catch (const SecureRandomError &error) {
    EXPECT_STREQ(error.what(), "The system secure random number generator failed (expected 4 bytes, got 3).");
  }
  ScriptedByteSource empty({});
  EXPECT_THROW(SecureRandom::bytes(32, empty), SecureRandomError);
}

TEST(SecureRandom, SystemSourceGivesBytesAndBoundedValues) {
  EXPECT_EQ(SecureRandom::bytes(32).size(), 32u);
  EXPECT_EQ(SecureRandom::bytes(1000).size(), 1000u);
  std::set<std::uint32_t> seen;
  // With 2000 draws, the chance of missing one of the ten values is below 10^-90.
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t value = SecureRandom::uniform(10);
    ASSERT_LT(value, 10u);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 10u);
}
