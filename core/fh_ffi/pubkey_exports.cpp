// Placeholder answers until this family's rules land.
#include "fh_ffi/respond.h"
#include "tolvane_core.h"

namespace {
constexpr const char *kFault = "device key canonicalisation panicked";
char *not_yet() {
  return fh_ffi::respond(kFault, [] { return fh_ffi::Outcome{fh_ffi::CoreError{"not available in this build", {}}}; });
}
}  // namespace

extern "C" char *tolvane_pubkey_canonical(const char *, size_t) { return not_yet(); }
extern "C" char *tolvane_pubkey_fingerprint(const char *, size_t) { return not_yet(); }
extern "C" char *tolvane_signing_message(int32_t, const uint8_t *, size_t) { return not_yet(); }
