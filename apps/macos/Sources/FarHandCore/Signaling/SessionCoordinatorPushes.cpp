// The signalling client's callbacks and the frames it hands on: pushes from the service and frames
// relayed from the peer.
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Protocol/ByePayload.h"
#include "FarHandCore/Protocol/ICEServersPayload.h"
#include "FarHandCore/Protocol/PakePayload.h"
#include "FarHandCore/Protocol/PeerStatePayload.h"
#include "FarHandCore/Protocol/PresencePayload.h"
#include "FarHandCore/Protocol/Wire.h"
#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/NegotiationBridge.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"

namespace farhand {

using TolvaneCore::SessionRole;
namespace type = Wire::MessageType;

void SessionCoordinator::signalingDidChangeState(const SignalingState &state) {
  if (signalingState_ != state) {
    signalingState_ = state;
    emit signalingStateChanged();
  }
  report(coordinator_event::SignalingStateChanged{state});
  presence_.setServerReachable(state.isAuthenticated());
  if (!state.isAuthenticated() && watchedPeer_) {
    setPeerPresence(PresenceState::unknown);
    restartRetry_.presence(PresenceState::unknown);
  }
}

void SessionCoordinator::signalingDidAuthenticate(const HelloOKPayload &hello) {
  report(coordinator_event::Authenticated{hello});
  feedSignalingAuthenticated(hello.activeSessionId);
}

QCoro::Task<> SessionCoordinator::feedSignalingAuthenticated(std::optional<std::string> activeSessionID) {
  co_await performActions(machine_.signalingAuthenticated(activeSessionID));
}

void SessionCoordinator::signalingDidDisconnect(const std::optional<SignalingFailure> &error) {
  report(coordinator_event::SignalingDisconnected{error ? error->description() : std::string("closed"), error});
  // Read when an attempt runs out of time (SilentSide): the answer may have been lost with the link.
  if (machine_.sessionID()) signalingLostSinceGrant_ = true;
  feedSignalingLost();
}

QCoro::Task<> SessionCoordinator::feedSignalingLost() { co_await performActions(machine_.signalingLost()); }

void SessionCoordinator::signalingDidReceive(const Envelope &frame) { handlePush(frame); }

QCoro::Task<> SessionCoordinator::handlePush(Envelope envelope) {
  const auto alive = alive_.token();
  const auto &kind = envelope.type;
  // A payload that does not decode drops the frame without a trace.
  if (kind == type::presence) {
    const auto push = envelope.decodePayload<PresencePayload>();
    if (!push || !watchedPeer_ || *watchedPeer_ != push->deviceId) co_return;
    const auto state = push->online ? PresenceState::online : PresenceState::offline;
    setPeerPresence(state);
    presence_.apply(push->online, push->since);
    report(coordinator_event::Presence{push->deviceId, push->online});
    // The session's other computer gone or back: a restart it missed goes out again once it is back.
    if (machine_.peerDeviceID() == push->deviceId) {
      restartRetry_.presence(state);
      co_await retryRestartIfDue();
    }
  } else if (kind == type::sessionStart) {
    if (role_ == SessionRole::Controller) co_return;
    auto grant = envelope.decodePayload<SessionGrantPayload>();
    if (!grant) co_return;
    FHLog::info([] { return "session_start received"; });
    const bool accepted = co_await beginSession(*grant, SessionRole::Host);
    if (!alive || !accepted) co_return;
    // Before the access-code exchange: no one is asked to allow a session that could show nothing.
    if (!videoCodecGap_.empty()) {
      co_await endSessionWithoutVideo();
      co_return;
    }
    co_await exchange_->startHostPake(std::move(grant).value());
  } else if (kind == type::iceServers) {
    auto push = envelope.decodePayload<ICEServersPayload>();
    if (!push) co_return;
    co_await negotiation_->applySessionICEServers(push->iceServers, push->sessionId);
  } else if (kind == type::pake) {
    auto push = envelope.decodePayload<PakePayload>();
    if (!push) co_return;
    co_await exchange_->handlePake(std::move(push).value());
  } else if (kind == type::sdp) {
    auto push = envelope.decodePayload<SDPPayload>();
    if (!push) co_return;
    FHLog::info([&] { return "remote sdp " + push->sdpType; });
    co_await negotiation_->handleRemoteSDP(std::move(push).value());
  } else if (kind == type::ice) {
    auto push = envelope.decodePayload<ICEPayload>();
    if (!push) co_return;
    co_await negotiation_->handleRemoteICE(std::move(push).value());
  } else if (kind == type::bye) {
    const auto push = envelope.decodePayload<ByePayload>();
    if (!push || !machine_.sessionID() || *machine_.sessionID() != push->sessionId) co_return;
    report(coordinator_event::Bye{push->reason});
    exchange_->peerEndedExchange(push->reason);
    if (role_ == SessionRole::Controller && push->reason == "declined") reportEnded(ConnectFailure::declined());
    // The host's own start time-out ended a peer connection that never came up: the same failure
    // as the controller's time-out (see sendBye), whichever of the two ran out first.
    if (role_ == SessionRole::Controller && push->reason == "timeout")
      reportEnded(remoteDescriptionArrived_ ? ConnectFailure::unreachable() : ConnectFailure::noAnswer());
    // The host could not set up its side (its own window says why): not the network, and no video
    // will come.
    if (role_ == SessionRole::Controller && push->reason == Wire::ByeReason::error)
      reportEnded(ConnectFailure::other(push->reason, ConnectFailureSentences::hostCouldNotShareSentence));
    // The host gave up before ever live: after its description, its connection could not reach this one; before, its
    // check is taken to have failed (also its grace's "failed" with the description lost). Never an unanswered attempt.
    if (role_ == SessionRole::Controller && push->reason == Wire::ByeReason::failed && !sessionWentLive_)
      reportEnded(remoteDescriptionArrived_
                      ? ConnectFailure::unreachable()
                      : ConnectFailure::other(AccessCodeExchangeDriver::failedOnPeerCode,
                                              ConnectFailureSentences::exchangeFailedOnPeerSentence));
    co_await performActions(machine_.closeLocally(push->reason));
  } else if (kind == type::peerState) {
    // Read only for the restart retry: the other computer left the session, or resumed it.
    const auto push = envelope.decodePayload<PeerStatePayload>();
    if (!push || machine_.sessionID() != push->sessionId) co_return;
    push->attached ? restartRetry_.peerAttached() : restartRetry_.peerDetached();
    co_await retryRestartIfDue();
  } else if (kind == type::error) {
    if (const auto error = envelope.asProtocolError()) applyErrorPush(*error);
  }
  // Every other type: ignored.
}

void SessionCoordinator::applyErrorPush(const WireError &error) {
  setLastError(error.description());
  const auto code = error.serverCode().value_or(std::string(Wire::ErrorCode::internalError));
  // Every one is reported, also one whose sentence the last error already holds.
  report(coordinator_event::ServiceError{code, error.description()});
  // A relayed frame (a restart offer) found the other computer gone.
  if (code == Wire::ErrorCode::peerOffline) restartRetry_.peerDetached();
}

}  // namespace farhand
