// Placeholder answers until this family's rules land.
#include "fh_ffi/respond.h"
#include "tolvane_core.h"

namespace {
constexpr const char *kFault = "sdp verification panicked";
char *not_yet() {
  return fh_ffi::respond(kFault, [] { return fh_ffi::Outcome{fh_ffi::CoreError{"not available in this build", {}}}; });
}
}  // namespace

extern "C" char *tolvane_sdp_fingerprints(const char *, size_t) { return not_yet(); }
extern "C" char *tolvane_sdp_without_candidates(const char *, size_t) { return not_yet(); }
extern "C" char *tolvane_sdp_signing_message(const TolvanePake *, const char *, size_t, const char *, size_t,
                                             const char *, size_t) {
  return not_yet();
}
extern "C" char *tolvane_sdp_verify(const TolvanePake *, const char *, size_t, const char *, size_t, const char *,
                                    size_t, const char *, size_t, const char *, size_t, const char *, size_t,
                                    const char *, size_t, const char *, size_t) {
  return not_yet();
}
