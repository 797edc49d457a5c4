// What the application drives a session through. SessionCoordinator is the one implementation.
// Main thread only.
#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <variant>

#include "FarHandCore/Protocol/OptionalError.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/SessionState.h"
#include "FarHandCore/Signaling/TransportError.h"

namespace farhand {

// Why connect() refused to start: malformed input, or no signalling connection
// (ConnectFailure::notConnectedToServer).
using ConnectRefusal = std::variant<TransportError, ConnectFailure>;

std::string errorDescription(const ConnectRefusal &refusal);

class SessionTransport {
 public:
  virtual ~SessionTransport() = default;

  virtual SessionState state() const = 0;
  // Nothing once the request was handed to the session; what the service answers arrives later.
  virtual QCoro::Task<OptionalError<ConnectRefusal>> connect(std::string deviceID, std::string accessCode) = 0;
  // Ends the session with that bye reason; returns at once.
  virtual void disconnect(std::string reason) = 0;
};

}  // namespace farhand
