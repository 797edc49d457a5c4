#include "FarHandCore/Signaling/NegotiationBridge.h"

#include <QPointer>
#include <algorithm>
#include <exception>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/CoordinatorSignaling.h"
#include "FarHandCore/Signaling/SignalingError.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "TolvaneCore/SdpAuth.h"
#include "TolvaneCore/TolvaneCoreError.h"

namespace farhand {

namespace {

using TolvaneCore::SessionRole;

std::string describe(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception &caught) {
    return caught.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

void NegotiationBridge::startPeer(bool offerer) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const auto mediaRole = c.role() == SessionRole::Host ? PeerMediaRole::sendScreen : PeerMediaRole::receiveScreen;
  auto &peer = c.replacePeer(offerer, mediaRole);
  if (const auto failure = peer.start()) {
    // The session tears `peer` down: nothing of it is touched after this.
    c.endSessionAfterFailedStart(failure->text());
    return;
  }
  FHLog::info([&] {
    return std::string("peer started offerer=") + (offerer ? "true" : "false") +
           " media=" + std::string(caseName(mediaRole));
  });
  if (c.role() == SessionRole::Host) c.startCapture();
  if (offerer) renegotiate(false);
}

QCoro::Task<> NegotiationBridge::renegotiate(bool restart) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (!c.peer() || !c.machine().sessionID() || negotiating_) co_return;
  const auto alive = alive_.token();
  QPointer<PeerSession> peer(c.peer());
  const std::string sessionID = *c.machine().sessionID();
  negotiating_ = true;

  std::optional<std::string> failure;
  auto offer = co_await peer->createOffer(restart);
  if (!alive) co_return;
  if (!offer.ok()) {
    failure = offer.error().text();
  } else {
    failure = co_await sendSignedSDP(sessionID, offer->type, offer->sdp, restart);
    if (!alive) co_return;
  }
  if (failure) {
    FHLog::error([&] { return "offer failed: " + *failure; });
    // A session that ended meanwhile (its exchange is gone) keeps the error it ended with.
    if (c.machine().sessionID() == sessionID) c.setLastError(*failure);
  }
  negotiating_ = false;
}

QCoro::Task<std::optional<std::string>> NegotiationBridge::sendSignedSDP(std::string sessionID, std::string type,
                                                                         std::string sdp, bool restart) {
  MainThreadCheck::require();
  const auto refused = co_await signAndSend(std::move(sessionID), std::move(type), std::move(sdp), restart);
  if (refused) co_return refused->text;
  co_return std::nullopt;
}

QCoro::Task<std::optional<NegotiationBridge::SendRefusal>> NegotiationBridge::signAndSend(std::string sessionID,
                                                                                          std::string type,
                                                                                          std::string sdp,
                                                                                          bool restart) {
  auto &c = coordinator_;
  const auto *pake = c.completedExchange();
  if (pake == nullptr) co_return SendRefusal{sdpBeforeExchangeMessage, false};
  TolvaneCore::SdpSignature signature;
  try {
    signature =
        TolvaneCore::SdpAuth::sign(*pake, sessionID, type, sdp, c.identity().signer(), c.identity().publicKeyBase64());
  } catch (...) {
    co_return SendRefusal{describe(std::current_exception()), false};
  }
  if (const auto failure = c.signaling().sendSDP(sessionID, type, sdp, restart, signature)) {
    const auto *own = failure->signalingError();
    co_return SendRefusal{failure->description(), own && own->kind() == SignalingError::Kind::notConnected};
  }
  co_return std::nullopt;
}

QCoro::Task<> NegotiationBridge::handleRemoteSDP(SDPPayload payload) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  if (c.disposition(payload.sessionId) == RemoteSignalDisposition::drop) co_return;
  const auto *pake = c.completedExchange();
  if (pake == nullptr || !c.expectedPeerPublicKey()) {
    FHLog::error([] { return "dropped an sdp that arrived before the access code was proved"; });
    co_return;
  }
  const auto signature = payload.signature();
  if (!signature) {
    co_await c.refusePeer(unsignedSDPReason);
    co_return;
  }
  std::optional<std::string> refusal;
  try {
    TolvaneCore::SdpAuth::verify(*pake, payload.sessionId, payload.sdpType, payload.sdp, *signature,
                                 *c.expectedPeerPublicKey());
  } catch (...) {
    refusal = describe(std::current_exception());
  }
  if (refusal) {
    co_await c.refusePeer(*refusal);
    co_return;
  }
  c.remoteDescriptionVerified();

  if (c.disposition(payload.sessionId) != RemoteSignalDisposition::apply || !c.peer()) {
    c.holdDescription(std::move(payload));
    co_return;
  }
  if (payload.sdpType != "offer") {
    co_await install(std::move(payload), signature->fingerprints);
    co_return;
  }
  // Offers one at a time: a task answering an earlier one takes this one next, and this one
  // replaces an earlier one still waiting.
  if (nextOffer_)
    FHLog::info([] { return "session: a remote offer was replaced by a later one before it was installed"; });
  nextOffer_ = VerifiedOffer{std::move(payload), signature->fingerprints};
  if (answering_) co_return;
  co_await answerOffers();
}

QCoro::Task<> NegotiationBridge::answerOffers() {
  const auto alive = alive_.token();
  answering_ = true;
  while (nextOffer_) {
    auto offer = *std::exchange(nextOffer_, std::nullopt);
    auto &c = coordinator_;
    // Verified when it arrived; the session may have moved on while an earlier offer was answered.
    if (c.disposition(offer.payload.sessionId) != RemoteSignalDisposition::apply || !c.peer()) {
      c.holdDescription(std::move(offer.payload));
      continue;
    }
    co_await install(std::move(offer.payload), std::move(offer.fingerprints));
    if (!alive) co_return;
  }
  answering_ = false;
}

QCoro::Task<> NegotiationBridge::install(SDPPayload payload, std::string fingerprints) {
  auto &c = coordinator_;
  const auto alive = alive_.token();
  QPointer<PeerSession> peer(c.peer());
  const bool restart = payload.restart.value_or(false);
  const bool offer = payload.sdpType == "offer";
  const auto installFailure = co_await peer->setRemoteDescription(payload.sdpType, payload.sdp, fingerprints);
  if (!alive) co_return;
  if (installFailure && installFailure->kind() == PeerSessionError::Kind::installedFingerprintsRejected) {
    co_await c.refusePeer(installFailure->text());
    co_return;
  }
  if (offer && offerReplaced()) {
    // The later offer rebuilds the connection this one was installed on, and only it is answered.
    FHLog::info([] { return "session: a remote offer was replaced by a later one before it was answered"; });
    co_return;
  }
  if (installFailure) {
    if (installFailure->kind() == PeerSessionError::Kind::noOfferAwaitsAnswer) {
      // The answer to an offer a restart has replaced (its answer is on its way), or a second one.
      FHLog::info([] { return "session: ignored an answer that no offer of this computer awaits"; });
      co_return;
    }
    if (installFailure->kind() == PeerSessionError::Kind::answersAnEarlierOffer) {
      // A late answer to an offer a restart has replaced; the newer offer's answer is on its way.
      FHLog::info([] { return "session: ignored an answer to an earlier offer of this computer"; });
      co_return;
    }
    const std::string text = installFailure->text();
    FHLog::error([&] { return "remote " + payload.sdpType + " failed: " + text; });
    c.setLastError(text);
    co_return;
  }
  c.report(coordinator_event::RemoteDescription{payload.sdpType, restart});
  if (!offer || !peer) co_return;

  std::optional<SendRefusal> failure;
  auto answer = co_await peer->createAnswer();
  if (!alive) co_return;
  if (offerReplaced()) {
    FHLog::info([] { return "session: a remote offer was replaced by a later one before it was answered"; });
    co_return;
  }
  if (!answer.ok()) {
    failure = SendRefusal{answer.error().text(), false};
  } else {
    failure = co_await signAndSend(payload.sessionId, answer->type, answer->sdp, restart);
    if (!alive) co_return;
  }
  if (failure && failure->notConnected) {
    // Expected after this computer was frozen for a while: the offer waited in the socket, and the
    // signalling connection is down when it is answered. The controller's next restart brings a
    // fresh offer once this computer has resumed, so this is no error of the session and does not
    // become the last error (unlike any other answer that fails).
    FHLog::info([&] { return "session: the answer to a remote offer was not sent: " + failure->text; });
    co_return;
  }
  if (failure) {
    FHLog::error([&] { return "remote " + payload.sdpType + " failed: " + failure->text; });
    c.setLastError(failure->text);
  }
}

QCoro::Task<> NegotiationBridge::handleRemoteICE(ICEPayload payload) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  switch (c.disposition(payload.sessionId)) {
    case RemoteSignalDisposition::drop:
      co_return;
    case RemoteSignalDisposition::hold:
      c.holdCandidate(std::move(payload));
      co_return;
    case RemoteSignalDisposition::apply:
      break;
  }
  if (!c.peer()) co_return;
  const auto alive = alive_.token();
  const auto failure = co_await c.peer()->addCandidate(payload.candidate, payload.sdpMid, payload.sdpMLineIndex);
  if (!alive || !failure) co_return;
  const std::string text = failure->text();
  FHLog::error([&] { return "dropped a remote candidate: " + text; });
}

QCoro::Task<> NegotiationBridge::applySessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  auto actions = c.feedICEServersArrived(sessionID);
  if (!actions) co_return;
  const auto count = static_cast<int>(servers.size());
  const bool turn =
      std::ranges::any_of(servers, [](const ICEServerSpec &server) { return server.carriesCredentials(); });
  c.signaling().adoptSessionICEServers(servers, sessionID);
  // A refused configuration keeps the previous servers; the session logs it and goes on with them.
  if (auto *peer = c.peer()) (void)peer->updateICEServers(servers);
  c.report(coordinator_event::ICEServers{sessionID, count, turn});
  co_await c.performActions(std::move(*actions));
}

QCoro::Task<> NegotiationBridge::restartICE(bool relayOnly) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  PeerSession *peer = c.peer();
  if (relayOnly && peer && !peer->isRelayOnly()) {
    if (peer->hasRelay()) {
      // A refusal is logged by the connection; the restart then goes out with every candidate.
      (void)peer->switchToRelayOnly();
    } else {
      FHLog::info([] { return "session: no relay among the ICE servers, the restart keeps every candidate"; });
    }
  } else if (!relayOnly && peer && peer->isRelayOnly() && !peer->startedRelayOnly()) {
    // A refusal is logged by the connection; the restart then goes out over relays only.
    (void)peer->switchToEveryCandidate();
  }
  const bool inForce = peer ? peer->isRelayOnly() : relayOnly;
  FHLog::info(
      [&] { return std::string("session: ICE restart ") + (inForce ? "over relays only" : "with every candidate"); });
  c.report(coordinator_event::ICERestartStarted{inForce});
  co_await renegotiate(true);
}

void NegotiationBridge::dropSignalingSocket() {
  MainThreadCheck::require();
  coordinator_.signaling().dropSocket();
}

void NegotiationBridge::didCreateLocalDescription(PeerSession &, const std::string &type, const std::string &sdp,
                                                  bool restart) {
  MainThreadCheck::require();
  const auto &sessionID = coordinator_.machine().sessionID();
  if (sessionID) sendUnrequestedDescription(*sessionID, type, sdp, restart);
}

QCoro::Task<> NegotiationBridge::sendUnrequestedDescription(std::string sessionID, std::string type, std::string sdp,
                                                            bool restart) {
  // The failure of a description the connection produced by itself is dropped.
  (void)co_await sendSignedSDP(std::move(sessionID), std::move(type), std::move(sdp), restart);
}

void NegotiationBridge::didGatherCandidate(PeerSession &, const std::string &candidate,
                                           const std::optional<std::string> &sdpMid, std::optional<int> sdpMLineIndex) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  const auto &sessionID = c.machine().sessionID();
  if (!sessionID) return;
  // Candidates carry no signature (a peer connection exists only after the exchange completed); a
  // candidate that cannot be sent is dropped.
  const std::optional<std::int64_t> index =
      sdpMLineIndex ? std::optional<std::int64_t>(*sdpMLineIndex) : std::optional<std::int64_t>();
  (void)c.signaling().sendICE(*sessionID, candidate, sdpMid, index);  // dropped: see above
}

void NegotiationBridge::didChangeICEState(PeerSession &, TolvaneCore::ICELinkState state) {
  MainThreadCheck::require();
  auto &c = coordinator_;
  c.setIceState(state);
  c.report(coordinator_event::ICE{state});
  if (state == TolvaneCore::ICELinkState::Connected || state == TolvaneCore::ICELinkState::Completed) {
    c.sampleICEPathNow();
  }
  feedICEState(state);
}

QCoro::Task<> NegotiationBridge::feedICEState(TolvaneCore::ICELinkState state) {
  const auto alive = alive_.token();
  // Fed from a task of its own, after the callback has returned.
  co_await coordinator_.clock().sleep(std::chrono::nanoseconds(0));
  if (!alive) co_return;
  co_await coordinator_.feedICEStateChanged(state);
}

}  // namespace farhand
