// Placeholder answers until this family's rules land.
#include "fh_ffi/respond.h"
#include "tolvane_core.h"

namespace {
constexpr const char *kFault = "the pake exchange panicked";
char *not_yet() {
  return fh_ffi::respond(kFault, [] { return fh_ffi::Outcome{fh_ffi::CoreError{"not available in this build", {}}}; });
}
}  // namespace

extern "C" TolvanePake *tolvane_pake_new(int32_t, const char *, size_t, const char *, size_t, const char *, size_t,
                                        const char *, size_t) {
  return nullptr;
}
extern "C" char *tolvane_pake_step(TolvanePake *, int32_t, const char *, size_t) { return not_yet(); }
extern "C" void tolvane_pake_free(TolvanePake *) {}
