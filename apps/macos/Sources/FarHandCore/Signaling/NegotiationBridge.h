// The peer connection's negotiation: creating and starting the session's PeerSession, signed
// offers and answers, verified remote descriptions, candidates both ways and the session's ICE
// servers.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// peer connection itself and `negotiating` live in the coordinator. The coordinator hands it the
// peer session's callbacks of the current peer only.
#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "TolvaneCore/ICELinkState.h"

namespace farhand {

class SessionCoordinator;
class PeerSession;

class NegotiationBridge {
 public:
  explicit NegotiationBridge(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
  NegotiationBridge(const NegotiationBridge &) = delete;
  NegotiationBridge &operator=(const NegotiationBridge &) = delete;

  // Creates, starts and stores the session's peer connection; the offerer sends the first offer.
  void startPeer(bool offerer);
  // One signed offer unless one is under way.
  QCoro::Task<> renegotiate(bool restart);
  QCoro::Task<> handleRemoteSDP(SDPPayload payload);
  QCoro::Task<> handleRemoteICE(ICEPayload payload);
  // Feeds the machine, adopts the list for that session and reports it; a list the machine refuses
  // is dropped.
  QCoro::Task<> applySessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID);

  void didCreateLocalDescription(PeerSession &session, const std::string &type, const std::string &sdp, bool restart);
  void didGatherCandidate(PeerSession &session, const std::string &candidate, const std::optional<std::string> &sdpMid,
                          std::optional<int> sdpMLineIndex);
  void didChangeICEState(PeerSession &session, TolvaneCore::ICELinkState state);

 private:
  SessionCoordinator &coordinator_;
};

}  // namespace farhand
