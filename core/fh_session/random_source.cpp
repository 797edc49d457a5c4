/*
 * Fills a span from getrandom, looping because one call may deliver fewer bytes than asked for or
 * be interrupted by a signal.
 */
#include "fh_session/random_source.h"

#include <sys/random.h>

#include <cerrno>

namespace fh_session {

bool system_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace fh_session
