// The kernel's cryptographic random source through getrandom(2), blocking until it is seeded.
#pragma once

#include "Platform/RandomByteSource.h"

class SystemRandomByteSource final : public RandomByteSource {
 public:
  std::size_t fill(std::span<std::uint8_t> buffer) override;
};
