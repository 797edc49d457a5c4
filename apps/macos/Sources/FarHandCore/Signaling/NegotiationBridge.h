// The peer connection's negotiation: creating and starting the session's PeerSession, signed
// offers and answers, verified remote descriptions, candidates both ways and the session's ICE
// servers.
//
// A stage of SessionCoordinator, built with it and living as long as it; main thread only. The
// peer connection itself and `negotiating` live in the coordinator. The coordinator hands it the
// peer session's callbacks of the current peer only.
//
// The controller offers and the host answers. Every description sent is signed with this device's
// key and authenticated with the key of the completed access-code exchange; every description
// received is verified against the peer key the exchange proved before it is held or installed,
// and a description that does not verify ends the session as a peer-authentication failure. Sends
// that fail are not retried: the state machine's ICE restart and failure grace cover a lost
// negotiation.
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
  static constexpr const char *sdpBeforeExchangeMessage =
      "an sdp is never sent before the access-code exchange completes";
  static constexpr const char *unsignedSDPReason = "the sdp carried no signature or no mac";

  explicit NegotiationBridge(SessionCoordinator &coordinator) : coordinator_(coordinator) {}
  NegotiationBridge(const NegotiationBridge &) = delete;
  NegotiationBridge &operator=(const NegotiationBridge &) = delete;

  // The action startPeerConnection: closes a previous peer connection, creates one with the
  // session's ICE servers and relay policy, starts it and stores it; a host starts capturing, the
  // offerer sends the first offer from a task of its own. A connection that does not start stays
  // stored unstarted (until the next start or the teardown) with lastError set.
  void startPeer(bool offerer);
  // One signed offer unless one is under way, no peer connection exists or no session is held
  // (then nothing happens and nothing is remembered).
  QCoro::Task<> renegotiate(bool restart);
  // Signs a local description and sends it as "sdp". Answers the failure's sentence, or nothing
  // when it went out; refuses (sending nothing) before the access-code exchange completed.
  QCoro::Task<std::optional<std::string>> sendSignedSDP(std::string sessionID, std::string type, std::string sdp,
                                                        bool restart);
  // An arriving "sdp" (or one the consent gate held): dropped, held or installed, and answered when
  // it is an offer.
  QCoro::Task<> handleRemoteSDP(SDPPayload payload);
  // An arriving "ice": dropped, held (at most 64) or given to the peer connection.
  QCoro::Task<> handleRemoteICE(ICEPayload payload);
  // Feeds the machine, adopts the list for that session and reports it; a list the machine refuses
  // is dropped.
  QCoro::Task<> applySessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID);

  // Diagnostics.
  void forceICERestart();
  void dropSignalingSocket();

  void didCreateLocalDescription(PeerSession &session, const std::string &type, const std::string &sdp, bool restart);
  void didGatherCandidate(PeerSession &session, const std::string &candidate, const std::optional<std::string> &sdpMid,
                          std::optional<int> sdpMLineIndex);
  void didChangeICEState(PeerSession &session, TolvaneCore::ICELinkState state);

 private:
  QCoro::Task<> sendUnrequestedDescription(std::string sessionID, std::string type, std::string sdp, bool restart);
  QCoro::Task<> feedICEState(TolvaneCore::ICELinkState state);

  SessionCoordinator &coordinator_;
};

}  // namespace farhand
