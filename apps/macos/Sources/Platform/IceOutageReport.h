#pragma once

#include "FarHandCore/Transport/PeerConnectionTypes.h"

namespace farhand::platform {

// What one connection reports of its ICE state, given the state webrtcbin derives from libnice.
//
// libnice (0.1.21) with consent freshness never says "disconnected" once a component has
// connected: when the peer stops answering its consent checks it marks the component "failed" (the
// consent's fixed lifetime, 10 s after the last answer) and sends nothing more until an ICE restart,
// and webrtcbin passes that on one to one. The session above restarts ICE after a short delay on
// "disconnected", each outage, and treats "failed" as a path that cannot come back (it switches to
// the relays and starts the failure grace). So:
//
// - a failure of a connection that once connected (consent lost on a selected pair) is reported
//   "disconnected": an outage that an ICE restart may mend, whoever stopped answering;
// - a failure of a connection that never connected (its checks found no pair) stays "failed";
// - every other state passes through unchanged.
//
// Whether an outage lasts too long is not this connection's to judge: it ends with the restart's
// rebuild. PeerSession keeps the outage's deadline across rebuilds and reports "failed" there.
//
// Part of the WebRTC connection (WebRtcBinPeerConnection), one object per connection; it runs in
// the connection's posted tasks. Main thread only, checked at every entry.
class IceOutageReport {
 public:
  [[nodiscard]] IceConnectionState next(IceConnectionState library);

 private:
  bool everConnected_ = false;
};

}  // namespace farhand::platform
