// Where the shared core's secrets come from: the operating system's cryptographic random source,
// behind a seam so that tests can make it fail.
#pragma once

#include <cstdint>
#include <span>

namespace fh_identity {

// Whether a fill delivered every byte. A [[nodiscard]] type, so a caller cannot drop it unseen.
enum class [[nodiscard]] FillResult { filled, failed };

class RandomSource {
 public:
  virtual ~RandomSource() = default;

  // Fills all of `out` with cryptographically secure random bytes, or answers failed when the
  // source cannot deliver them (the content of `out` is then unspecified). Never throws.
  virtual FillResult fill(std::span<std::uint8_t> out) noexcept = 0;

  // The operating system's source (getrandom(2), which blocks only until the kernel's pool is
  // first initialised). Stateless, so it is shared by every caller on any thread.
  static RandomSource &system();
};

}  // namespace fh_identity
