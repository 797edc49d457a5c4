/*
 * Fills caller buffers from the kernel's getrandom, looping until every byte has arrived or a call
 * fails for a reason other than interruption.
 */
#include "fh_identity/random_source.h"

#include <sys/random.h>

#include <cerrno>

namespace fh_identity {
namespace {

class SystemRandom final : public RandomSource {
 public:
  FillResult fill(std::span<std::uint8_t> out) noexcept override {
    std::size_t done = 0;
    while (done < out.size()) {
      // A call may deliver less than asked, so each pass requests only the remainder.
      const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return FillResult::failed;
      }
      done += static_cast<std::size_t>(got);
    }
    return FillResult::filled;
  }
};

}  // namespace

RandomSource &RandomSource::system() {
  static SystemRandom source;  // no state: safe to share
  return source;
}

}  // namespace fh_identity
