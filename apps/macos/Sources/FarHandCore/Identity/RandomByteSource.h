// Where random bytes come from: the operating system's cryptographic source, or a test's bytes.
//
// The seam exists so that short and failed fills can be tested; production code uses
// SystemRandomByteSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// How many bytes a fill put at the start of its buffer; fewer than asked means the source failed.
// A [[nodiscard]] type, so a caller cannot drop it unseen.
struct [[nodiscard]] RandomFill {
  std::size_t count = 0;
};

class RandomByteSource {
 public:
  virtual ~RandomByteSource() = default;

  // Fills the buffer from its start and answers how many bytes were filled; fewer than asked
  // means the source failed. Never substitutes a weaker source.
  virtual RandomFill fill(std::span<std::uint8_t> buffer) = 0;
};
