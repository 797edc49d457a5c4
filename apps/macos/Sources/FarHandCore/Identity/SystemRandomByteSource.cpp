/*
 * getrandom may be interrupted or deliver less than asked, so the loop continues from the filled
 * part. Any other failure ends it, and the short count tells the caller.
 */
#include "FarHandCore/Identity/SystemRandomByteSource.h"

#include <sys/random.h>

#include <cerrno>

RandomFill SystemRandomByteSource::fill(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t result = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) break;
    filled += static_cast<std::size_t>(result);
  }
  return {filled};
}

SystemRandomByteSource &SystemRandomByteSource::shared() {
  static SystemRandomByteSource source;
  return source;
}
