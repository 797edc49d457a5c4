// The whole check of one relayed signalling frame, as tolvane_relayed_check answers it.
//
// Reads the frame's "type" (a string) and "payload" (any value) and refuses a frame without them or
// with either given twice; every other member of the envelope ("v", "id", "re", "ts", unknown
// ones) is ignored, even when repeated. Then checks the payload as a record of that type.
// Answers {"type": kind} plus "step" for an exchange frame, or the refusal of the first broken rule.
//
// Pure; any thread.
#pragma once

#include <string_view>

#include "fh_ffi/respond.h"

namespace fh_ffi::relay {

Outcome check(std::string_view frame);

}  // namespace fh_ffi::relay
