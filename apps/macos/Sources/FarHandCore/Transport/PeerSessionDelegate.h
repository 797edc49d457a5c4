// What a PeerSession reports to its owner (the session coordinator).
//
// Every call arrives on the main thread, never from inside a call into the session, with the
// session as first argument. The session does not own its delegate.
#pragma once

#include <optional>
#include <string>

#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Protocol/Envelope.h"
#include "FarHandCore/Protocol/MouseMovePayload.h"
#include "TolvaneCore/ICELinkState.h"

namespace farhand {

class PeerSession;

class PeerSessionDelegate {
 public:
  virtual ~PeerSessionDelegate() = default;

  // Declared for the owner's own use; a PeerSession never calls it (offers and answers are
  // returned to their caller).
  virtual void didCreateLocalDescription(PeerSession &session, const std::string &type, const std::string &sdp,
                                         bool restart) = 0;
  // A local ICE candidate to relay to the peer; the index is always given.
  virtual void didGatherCandidate(PeerSession &session, const std::string &candidate,
                                  const std::optional<std::string> &sdpMid, std::optional<int> sdpMLineIndex) = 0;
  virtual void didChangeICEState(PeerSession &session, TolvaneCore::ICELinkState state) = 0;
  // "ctrl" or "hi" became open.
  virtual void didOpenDataChannel(PeerSession &session, const std::string &label) = 0;
  // Any frame that arrived on a channel other than "hi".
  virtual void didReceiveCtrl(PeerSession &session, const Envelope &envelope) = 0;
  // An in-order pointer move from "hi".
  virtual void didReceiveMouseMove(PeerSession &, const MouseMovePayload &) {}
  virtual void didMeasureRoundTrip(PeerSession &, double /*seconds*/) {}
  virtual void didReceiveDisplayInfo(PeerSession &, const DisplayInfoPayload &) {}
  // A new incoming video track is in remoteVideoTrack().
  virtual void peerSessionDidReceiveRemoteVideo(PeerSession &) {}
};

}  // namespace farhand
