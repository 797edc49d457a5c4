// What the signalling side reports to the session coordinator, on the main thread: a change of
// state (only when it really changed, before anything else of that change), an authenticated
// connection with its "hello_ok", a dropped connection with the error when one is known, and every
// frame the client does not consume itself (pushes from the service, frames relayed by the peer).
#pragma once

#include <optional>

#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/HelloOKPayload.h"
#include "FarHandCore/Signaling/SignalingFailure.h"
#include "FarHandCore/Signaling/SignalingState.h"

namespace farhand {

class CoordinatorSignalingDelegate {
 public:
  virtual ~CoordinatorSignalingDelegate() = default;
  virtual void signalingDidChangeState(const SignalingState &state) = 0;
  virtual void signalingDidAuthenticate(const HelloOKPayload &hello) = 0;
  virtual void signalingDidDisconnect(const std::optional<SignalingFailure> &error) = 0;
  virtual void signalingDidReceive(const Envelope &frame) = 0;
};

}  // namespace farhand
