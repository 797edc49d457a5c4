/*
 * Turns each kind of signalling error into one sentence, either with its technical detail for
 * diagnostics or in plain words for the user.
 */
#include "FarHandCore/Signaling/SignalingError.h"

#include "FarHandCore/Config/FHLog.h"

namespace farhand {

std::string SignalingError::userText() const { return userText(FHLog::enabled()); }

// With diagnostics on, timedOut("hello_ok") gives "Timed out waiting for hello_ok."; with it off,
// neither detail_ nor reason_ reaches the text.
std::string SignalingError::userText(bool diagnostics) const {
  switch (kind_) {
    case Kind::timedOut:
      return diagnostics ? "Timed out waiting for " + detail_ + "." : "Tamberlowen did not answer in time. Try again.";
    case Kind::handshakeFailed:
      return diagnostics ? "Signaling handshake failed: " + detail_
                         : "Tamberlowen could not sign this computer in. Try again.";
    case Kind::socketClosed:
      return diagnostics ? "The signaling connection closed: " + detail_
                         : "The connection to Tamberlowen closed. Reconnecting.";
    // This kind is built with an empty detail, so both modes share one sentence.
    case Kind::notConnected:
      return "Not connected to Tamberlowen.";
    case Kind::unreachable:
      // The user sees the same sentence as for a closed connection: it is retried the same way.
      return diagnostics ? "Could not reach the signaling service at " + detail_ + ": " + reason_
                         : "The connection to Tamberlowen closed. Reconnecting.";
  }
  // Reached only if kind_ holds none of the listed values.
  return {};
}

}  // namespace farhand
