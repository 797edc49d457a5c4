#include "fh_identity/sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace fh_identity {

void ensure_sodium() {
  // A function-local static is initialised exactly once, even with several first callers.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace fh_identity
