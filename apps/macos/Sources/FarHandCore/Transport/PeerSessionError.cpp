/*
 * Chooses an error's user-facing sentence by its kind, either as fixed wording or as the payload
 * itself.
 */
#include "FarHandCore/Transport/PeerSessionError.h"

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

std::string PeerSessionError::text() const {
  switch (kind_) {
    case Kind::channelNotOpen:
      return FHLog::enabled() ? "The '" + payload_ + "' data channel is not open."
                              : "The connection to the other computer is not ready yet.";
    case Kind::channelRefused:
      return FHLog::enabled() ? "The '" + payload_ + "' data channel refused the message: " + detail_ + "."
                              : "The connection to the other computer did not take the message.";
    case Kind::factoryUnavailable:
      return "This computer could not start a remote session. Try again.";
    case Kind::noPeerConnection:
      return "The session is not open.";
    // These kinds carry their whole message in the payload, so a new kind built with an empty
    // payload needs its own case or shows blank text.
    default:
      return payload_;
  }
}

}  // namespace farhand
