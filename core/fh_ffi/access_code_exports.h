// The access-code family's replies, with the random source as a parameter so that tests can
// answer for a failing operating-system source.
#pragma once

#include "fh_identity/random_source.h"

namespace fh_ffi {

// The reply of tolvane_access_code_generate: {"accessCode": code, "ok": true}; a failing random
// source is a fault and answers the family's fault text.
char *access_code_generate_reply(fh_identity::RandomSource &random);

}  // namespace fh_ffi
