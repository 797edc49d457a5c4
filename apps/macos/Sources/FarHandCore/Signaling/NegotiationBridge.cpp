#include "FarHandCore/Signaling/NegotiationBridge.h"

#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

void NegotiationBridge::startPeer(bool offerer) {
  auto &c = coordinator_;
  const auto mediaRole =
      c.role_ == TolvaneCore::SessionRole::Host ? PeerMediaRole::sendScreen : PeerMediaRole::receiveScreen;
  auto session = c.peerSessions_->makePeerSession(c.signaling_->iceServers(c.machine_.sessionID()), offerer, mediaRole,
                                                  c.machine_.relayOnly());
  session->setDelegate(&c);
  if (session->start()) return;
  c.peer_.reset(session.release());
}

QCoro::Task<> NegotiationBridge::renegotiate(bool restart) {
  (void)restart;
  co_return;
}

QCoro::Task<> NegotiationBridge::handleRemoteSDP(SDPPayload payload) {
  (void)payload;
  co_return;
}

QCoro::Task<> NegotiationBridge::handleRemoteICE(ICEPayload payload) {
  (void)payload;
  co_return;
}

QCoro::Task<> NegotiationBridge::applySessionICEServers(std::vector<ICEServerSpec> servers, std::string sessionID) {
  auto &c = coordinator_;
  auto actions = c.machine_.iceServersArrived(sessionID);
  if (c.machine_.lastRejection()) co_return;
  const auto count = static_cast<int>(servers.size());
  const bool turn =
      std::ranges::any_of(servers, [](const ICEServerSpec &server) { return server.carriesCredentials(); });
  c.signaling_->adoptSessionICEServers(servers, sessionID);
  if (c.peer_) c.peer_->updateICEServers(servers);
  c.report(coordinator_event::ICEServers{sessionID, count, turn});
  co_await c.performActions(std::move(actions));
}

void NegotiationBridge::didCreateLocalDescription(PeerSession &, const std::string &, const std::string &, bool) {}

void NegotiationBridge::didGatherCandidate(PeerSession &, const std::string &, const std::optional<std::string> &,
                                           std::optional<int>) {}

void NegotiationBridge::didChangeICEState(PeerSession &, TolvaneCore::ICELinkState) {}

}  // namespace farhand
