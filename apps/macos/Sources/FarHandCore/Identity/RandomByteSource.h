// Where random bytes come from: the operating system's cryptographic source, or a test's bytes.
//
// The seam exists so that short and failed fills can be tested; production code uses
// SystemRandomByteSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class RandomByteSource {
 public:
  virtual ~RandomByteSource() = default;

  // Fills the buffer from its start and returns how many bytes were filled; fewer than asked
  // means the source failed. Never substitutes a weaker source.
  [[nodiscard]] virtual std::size_t fill(std::span<std::uint8_t> buffer) = 0;
};
