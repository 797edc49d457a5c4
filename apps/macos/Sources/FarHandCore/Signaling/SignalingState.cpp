/*
 * Renders a state as one line of text, adding the Device ID, delay or reason where the kind
 * carries one.
 */
#include "FarHandCore/Signaling/SignalingState.h"

#include <cstdio>

namespace farhand {

std::string SignalingState::description() const {
  switch (kind_) {
    case Kind::idle:
      return "idle";
    case Kind::connecting:
      return "connecting";
    case Kind::authenticating:
      return "authenticating";
    case Kind::authenticated:
      return "authenticated " + text_;
    case Kind::waitingToRetry: {
      char buffer[32];
      // Three decimals are kept, so a delay of 0.5 gives "waitingToRetry 0.500"; an overlong
      // number is cut to fit the buffer.
      std::snprintf(buffer, sizeof buffer, "%.3f", delay_);
      return std::string("waitingToRetry ") + buffer;
    }
    case Kind::stopped:
      return "stopped " + text_;
  }
  return {};
}

}  // namespace farhand
