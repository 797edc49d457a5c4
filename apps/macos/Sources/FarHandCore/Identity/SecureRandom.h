// Random bytes and unbiased bounded integers from the operating system's cryptographic source.
//
// Stateless; any thread. A short or failed fill throws SecureRandomError and is never replaced by a
// weaker source. The source parameter is a seam for tests; callers leave it at the system's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "FarHandCore/Identity/RandomByteSource.h"
#include "FarHandCore/Identity/SystemRandomByteSource.h"

class SecureRandomError : public std::exception {
 public:
  explicit SecureRandomError(std::string detail)
      : detail_(std::move(detail)),
        description_("The system secure random number generator failed (" + detail_ + ").") {}

  const std::string &detail() const { return detail_; }
  const std::string &description() const { return description_; }
  const char *what() const noexcept override { return description_.c_str(); }

 private:
  std::string detail_;
  std::string description_;
};

class SecureRandom {
 public:
  // Exactly count random bytes (count at least 1).
  static std::vector<std::uint8_t> bytes(std::size_t count,
                                         RandomByteSource &source = SystemRandomByteSource::shared());

  // A value in [0, upperBound), every value equally likely (upperBound at least 1): four bytes
  // read little-endian, drawn again while at or above the largest multiple of upperBound that
  // fits in 32 bits.
  static std::uint32_t uniform(std::uint32_t upperBound, RandomByteSource &source = SystemRandomByteSource::shared());
};
