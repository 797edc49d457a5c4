// Placeholder answers until this family's rules land.
#include "fh_ffi/respond.h"
#include "tolvane_core.h"

namespace {
constexpr const char *kFault = "the pake exchange panicked";
char *not_yet() {
  return fh_ffi::respond(kFault, [] { return fh_ffi::Outcome{fh_ffi::CoreError{"not available in this build", {}}}; });
}
}  // namespace

extern "C" char *tolvane_access_code_generate(void) { return not_yet(); }
