// Passes only pointer moves whose sequence number rises above every one accepted before.
//
// A value type; each user (the peer connection's receive path, the host's injector) keeps its own.
// Not thread-safe: used from the main thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace farhand {

class MoveSequenceGate {
 public:
  MoveSequenceGate() = default;

  // True, and remembered, when `sequence` is greater than every number accepted so far; otherwise
  // false and nothing changes. The smallest 64-bit value is never accepted (it means "nothing yet").
  bool accept(std::int64_t sequence) {
    if (sequence <= highest_) return false;
    highest_ = sequence;
    return true;
  }

  // The highest number accepted so far, or none while nothing was accepted.
  std::optional<std::int64_t> highestAccepted() const {
    if (highest_ == kNothing) return std::nullopt;
    return highest_;
  }

  // Forgets every number, as a fresh gate.
  void reset() { highest_ = kNothing; }

  bool operator==(const MoveSequenceGate &) const = default;

 private:
  static constexpr std::int64_t kNothing = std::numeric_limits<std::int64_t>::min();
  std::int64_t highest_ = kNothing;
};

}  // namespace farhand
