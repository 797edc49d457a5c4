// libsodium's one-time initialisation, run once per process under a once-only guard.
#pragma once

namespace fh_identity {

// Initialises libsodium on first call (thread-safe); throws std::runtime_error when it cannot.
void ensure_sodium();

}  // namespace fh_identity
