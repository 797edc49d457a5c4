/*
 * Hands the check to the session input rules, keeping one definition.
 */
#include "fh_proto/envelope.h"

#include "fh_session/input.h"

namespace fh_proto::envelope {

bool valid_session_id(std::string_view value) { return fh_session::input::session_id(value); }

}  // namespace fh_proto::envelope
