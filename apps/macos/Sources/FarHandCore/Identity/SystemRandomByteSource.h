// The kernel's cryptographic random source through getrandom(2), blocking until it is seeded.
//
// A system call of the C library, no platform library: it stays in the core beside the random
// rules (SecureRandom), which use it when the caller names no other source.
#pragma once

#include "FarHandCore/Identity/RandomByteSource.h"

class SystemRandomByteSource final : public RandomByteSource {
 public:
  RandomFill fill(std::span<std::uint8_t> buffer) override;

  // The process's one instance. Thread-safe, stateless.
  static SystemRandomByteSource &shared();
};
