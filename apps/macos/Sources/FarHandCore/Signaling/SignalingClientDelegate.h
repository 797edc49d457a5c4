// The signalling client's owner. Calls arrive on the main thread, in this order per connection:
// didChangeState(authenticated), didAuthenticate, then unsolicited frames, then at the end
// didDisconnect and didChangeState(waitingToRetry).
#pragma once

#include <optional>

#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/HelloOKPayload.h"
#include "FarHandCore/Signaling/SignalingFailure.h"
#include "FarHandCore/Signaling/SignalingState.h"

namespace farhand {

class SignalingClient;

class SignalingClientDelegate {
 public:
  virtual ~SignalingClientDelegate() = default;
  virtual void signalingDidAuthenticate(SignalingClient &client, const HelloOKPayload &hello) = 0;
  virtual void signalingDidDisconnect(SignalingClient &client, const std::optional<SignalingFailure> &error) = 0;
  virtual void signalingDidReceive(SignalingClient &client, const Envelope &frame) = 0;
  virtual void signalingDidChangeState(SignalingClient &client, const SignalingState &state) {
    (void)client;
    (void)state;
  }
};

}  // namespace farhand
