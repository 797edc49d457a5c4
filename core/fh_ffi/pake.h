// The exchange handle behind TolvanePake, and how the SDP exports reach its SDP MAC key.
#pragma once

#include <memory>
#include <variant>

#include "fh_ffi/error.h"
#include "fh_identity/pake.h"
#include "fh_identity/secret.h"
#include "tolvane_core.h"

struct TolvanePake {
  std::unique_ptr<fh_identity::pake::PakeExchange> exchange;
};

namespace fh_ffi::pake {

// The SDP MAC key of a completed exchange; "an sdp needs the pake handle of its session" for a
// null handle, "an sdp is refused until the access-code exchange completes" otherwise.
std::variant<fh_identity::Key32, CoreError> sdp_mac_key(const TolvanePake *pake);

}  // namespace fh_ffi::pake
