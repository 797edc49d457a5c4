// Where the session state machine draws the bytes of a consent prompt id.
//
// A source fills the whole span and answers true, or answers false when it could not; the machine
// treats false as a failed random source. The default reads the operating system's cryptographic
// random source. Tests pass their own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace fh_session {

using RandomSource = std::function<bool(std::span<std::uint8_t>)>;

// Fills the span from getrandom(2); false when the kernel refuses (never blocks once the pool
// is initialised, retries interrupted reads).
[[nodiscard]] bool system_random(std::span<std::uint8_t> out);

}  // namespace fh_session
