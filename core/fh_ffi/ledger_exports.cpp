// Placeholder answers until this family's rules land.
#include "fh_ffi/respond.h"
#include "tolvane_core.h"

namespace {
constexpr const char *kFault = "the pake exchange panicked";
char *not_yet() {
  return fh_ffi::respond(kFault, [] { return fh_ffi::Outcome{fh_ffi::CoreError{"not available in this build", {}}}; });
}
}  // namespace

#define FH_LEDGER_STUB(name) \
  extern "C" char *name(const char *, size_t, int64_t) { return not_yet(); }
FH_LEDGER_STUB(tolvane_pake_guess_admit)
FH_LEDGER_STUB(tolvane_pake_guess_reply_sent)
FH_LEDGER_STUB(tolvane_pake_guess_confirmed)
FH_LEDGER_STUB(tolvane_consent_admit)
FH_LEDGER_STUB(tolvane_consent_prompted)
FH_LEDGER_STUB(tolvane_consent_allowed)
FH_LEDGER_STUB(tolvane_ledger_prune)
