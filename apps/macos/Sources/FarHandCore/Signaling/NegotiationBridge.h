// The peer connection's negotiation: creating and starting the session's PeerSession, signed
// offers and answers, verified remote descriptions, candidates both ways and the session's ICE
// servers.
//
// A stage of SessionCoordinator, built with it and living as long as it.
// Main thread only, checked at every entry. It owns
// whether an offer is under way and reaches the rest of the session through Coordinator below (the
// peer connection itself stays the coordinator's). The coordinator hands it the peer session's
// callbacks of the current peer only.
//
// The controller offers and the host answers. Every description sent is signed with this device's
// key and authenticated with the key of the completed access-code exchange; every description
// received is verified against the peer key the exchange proved before it is held or installed,
// and a description that does not verify ends the session as a peer-authentication failure. Sends
// that fail are not retried here: the session's ICE restarts (carried out again by the coordinator
// until a path is up) and its failure grace cover a lost negotiation.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/ICEServerSpec.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/RemoteSignalDisposition.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/PeerMediaRole.h"
#include "TolvaneCore/CoreTime.h"
#include "TolvaneCore/ICELinkState.h"
#include "TolvaneCore/PakeExchange.h"
#include "TolvaneCore/SessionAction.h"
#include "TolvaneCore/SessionRole.h"
#include "TolvaneCore/SessionStateMachine.h"

class IdentityStore;

namespace farhand {

class CoordinatorClock;
class CoordinatorSignaling;
class PeerSession;

class NegotiationBridge {
 public:
  static constexpr const char *sdpBeforeExchangeMessage =
      "an sdp is never sent before the access-code exchange completes";
  static constexpr const char *unsignedSDPReason = "the sdp carried no signature or no mac";

  // What the negotiation reads of its session and may ask of it. SessionCoordinator implements it;
  // every call comes on the main thread.
  class Coordinator {
   public:
    virtual ~Coordinator() = default;

    virtual TolvaneCore::SessionRole role() const = 0;
    // The session's id and the relay-only preference.
    virtual const TolvaneCore::SessionStateMachine &machine() const = 0;
    virtual TolvaneCore::CoreDate now() const = 0;
    virtual CoordinatorClock &clock() = 0;
    // This device's signing key.
    virtual IdentityStore &identity() = 0;
    // Where descriptions and candidates go, and the session's ICE servers.
    virtual CoordinatorSignaling &signaling() = 0;
    // The session's peer connection, if one exists.
    virtual PeerSession *peer() const = 0;
    // The key the access-code exchange proved, once it has.
    virtual const std::optional<std::string> &expectedPeerPublicKey() const = 0;
    // The session's completed access-code exchange, else null.
    virtual const TolvaneCore::PakeExchange *completedExchange() const = 0;
    // What to do with an "sdp" or "ice" of that session now (the consent gate's judgement).
    virtual RemoteSignalDisposition disposition(const std::string &sessionID) const = 0;

    // Closes and drops the current peer connection and stores a new, unstarted one for the
    // session (its ICE servers and relay policy, the coordinator as its delegate).
    virtual PeerSession &replacePeer(bool offerer, PeerMediaRole mediaRole) = 0;
    virtual void report(CoordinatorEvent event) = 0;
    virtual void setLastError(std::optional<std::string> value) = 0;
    virtual void setIceState(TolvaneCore::ICELinkState value) = 0;
    // A host's capture starts with the peer connection; a connected ICE path is sampled at once.
    virtual void startCapture() = 0;
    virtual void sampleICEPathNow() = 0;
    // A description of the peer verified in this session (on a controller: the host accepted).
    virtual void remoteDescriptionVerified() = 0;
    // Keeps an early "sdp" or "ice" until the session may proceed.
    virtual void holdDescription(SDPPayload payload) = 0;
    virtual void holdCandidate(ICEPayload payload) = 0;
    // Ends the session as a peer-authentication failure.
    virtual QCoro::Task<> refusePeer(std::string reason) = 0;
    // Ends the session with bye "error" because its peer connection did not start (`reason`: the
    // connection's sentence), from a task of its own started at once: the peer connection may be
    // gone when it returns.
    virtual void endSessionAfterFailedStart(std::string reason) = 0;
    // Feeds the machine the session's ICE servers: the actions to perform once they are adopted,
    // or none when the machine refused the list.
    virtual std::optional<std::vector<TolvaneCore::SessionAction>> feedICEServersArrived(
        const std::string &sessionID) = 0;
    // Feeds the machine the ICE state and performs the actions it returns.
    virtual QCoro::Task<> feedICEStateChanged(TolvaneCore::ICELinkState state) = 0;
    virtual QCoro::Task<> performActions(std::vector<TolvaneCore::SessionAction> actions) = 0;
  };

  explicit NegotiationBridge(Coordinator &coordinator) : coordinator_(coordinator) { MainThreadCheck::require(); }
  NegotiationBridge(const NegotiationBridge &) = delete;
  NegotiationBridge &operator=(const NegotiationBridge &) = delete;
  ~NegotiationBridge() {
    MainThreadCheck::require();
    alive_.end();
  }

  // The action startPeerConnection: closes a previous peer connection, creates one with the
  // session's ICE servers and relay policy, starts it and stores it; a host starts capturing, the
  // offerer sends the first offer from a task of its own. A connection that does not start (its
  // video could not be set up, say) ends the session at once with bye "error" and its reason kept
  // as the last error: the peer is told now rather than left waiting for the start time-out.
  void startPeer(bool offerer);
  // One signed offer unless one is under way, no peer connection exists or no session is held
  // (then nothing happens and nothing is remembered). A failure sets lastError unless the session
  // ended meanwhile.
  QCoro::Task<> renegotiate(bool restart);
  // An ICE restart with `relayOnly` as the session's relay policy: a connection that is to use
  // relays only switches to them first, but only when a relay is among its ICE servers (without
  // one a relay-only connection has no candidate at all, so the restart keeps every candidate and
  // the connection stays as it is); a relay-only connection asked for every candidate switches
  // back, unless the session was started relay-only. Then iceRestartStarted reports the policy in
  // force (the connection's, or `relayOnly` without a connection), a log line says the same, and a
  // restart offer goes out (renegotiate(true)).
  QCoro::Task<> restartICE(bool relayOnly);
  // Signs a local description and sends it as "sdp". Answers the failure's sentence, or nothing
  // when it went out; refuses (sending nothing) before the access-code exchange completed.
  QCoro::Task<std::optional<std::string>> sendSignedSDP(std::string sessionID, std::string type, std::string sdp,
                                                        bool restart);
  // An arriving "sdp" (or one the consent gate held): dropped, held or installed, and answered when
  // it is an offer. Each arrives in a task of its own, so several may overlap (restart offers queued
  // while this computer was frozen arrive at once): each is verified as it comes, but offers are
  // installed and answered one at a time, and an offer a later one has replaced before it was
  // answered is dropped without a word; only the latest is answered. An answer no offer of this
  // side awaits (its offer was replaced by a restart), or one tied to an earlier offer of this side
  // (SDPOfferTie), is ignored with an information log line. An answer that cannot be sent because
  // this computer's signalling is not connected is logged as information and leaves the last error
  // alone (the offerer's next restart brings a fresh offer); any other failure to answer is an error
  // and the last error.
  QCoro::Task<> handleRemoteSDP(SDPPayload payload);
  // An arriving "ice": dropped, held (at most 64) or given to the peer connection.
  QCoro::Task<> handleRemoteICE(ICEPayload payload);
  // Feeds the machine, adopts the list for that session and reports it; a list the machine refuses
  // is dropped.
  QCoro::Task<> applySessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID);

  // The session's stored state is cleared: no offer is under way any more, and a remote offer
  // waiting to be answered is dropped.
  void forgetOfferUnderWay() {
    MainThreadCheck::require();
    negotiating_ = false;
    nextOffer_.reset();
  }
  bool isNegotiating() const { return negotiating_; }

  // Diagnostics.
  void dropSignalingSocket();

  void didCreateLocalDescription(PeerSession &session, const std::string &type, const std::string &sdp, bool restart);
  void didGatherCandidate(PeerSession &session, const std::string &candidate, const std::optional<std::string> &sdpMid,
                          std::optional<int> sdpMLineIndex);
  void didChangeICEState(PeerSession &session, TolvaneCore::ICELinkState state);

 private:
  friend class SessionCoordinatorProbe;  // tests

  // A verified remote offer and the fingerprints its signature covered.
  struct VerifiedOffer {
    SDPPayload payload;
    std::string fingerprints;
  };

  // A signed description that did not go out: the sentence, and whether it was for want of a
  // signalling connection.
  struct SendRefusal {
    std::string text;
    bool notConnected = false;
  };
  QCoro::Task<std::optional<SendRefusal>> signAndSend(std::string sessionID, std::string type, std::string sdp,
                                                      bool restart);
  QCoro::Task<> sendUnrequestedDescription(std::string sessionID, std::string type, std::string sdp, bool restart);
  QCoro::Task<> feedICEState(TolvaneCore::ICELinkState state);
  // Installs a verified description on the current peer connection; an offer is answered unless a
  // later one arrived meanwhile.
  QCoro::Task<> install(SDPPayload payload, std::string fingerprints);
  // Answers nextOffer_ until no offer waits.
  QCoro::Task<> answerOffers();
  bool offerReplaced() const { return nextOffer_.has_value(); }

  // False from the first line of the destructor on; tasks check it after every wait.
  LifetimeGuard alive_;
  Coordinator &coordinator_;
  bool negotiating_ = false;
  // A remote offer is being installed or answered; a later one waits in nextOffer_ (the latest
  // replaces an earlier one still waiting).
  bool answering_ = false;
  std::optional<VerifiedOffer> nextOffer_;
};

}  // namespace farhand
