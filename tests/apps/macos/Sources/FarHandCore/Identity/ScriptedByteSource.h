// A byte source that hands out prepared bytes and then fails, for the randomness tests.
#pragma once

#include <algorithm>
#include <vector>

#include "FarHandCore/Identity/RandomByteSource.h"

class ScriptedByteSource final : public RandomByteSource {
 public:
  explicit ScriptedByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  RandomFill fill(std::span<std::uint8_t> buffer) override {
    const std::size_t count = std::min(buffer.size(), bytes_.size() - next_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, buffer.begin());
    next_ += count;
    ++calls_;
    return {count};
  }
  int calls() const { return calls_; }

  // Four little-endian bytes of each value.
  static std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : values) {
      for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return bytes;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;
  int calls_ = 0;
};
