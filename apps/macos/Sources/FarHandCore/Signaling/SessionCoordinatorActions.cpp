// The action executor: what the coordinator does for each action the state machine returns, and
// the operations that begin, end and refuse sessions.
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "FarHandCore/Protocol/Wire.h"
#include "FarHandCore/Protocol/WireBounds.h"
#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"
#include "FarHandCore/Signaling/ConsentGate.h"
#include "FarHandCore/Signaling/MediaInputBridge.h"
#include "FarHandCore/Signaling/NegotiationBridge.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "FarHandCore/Signaling/SessionGrantView.h"
#include "FarHandCore/Signaling/SilentSide.h"
#include "TolvaneCore/SessionTokenLike.h"

namespace farhand {

using TolvaneCore::SessionRole;
namespace action = TolvaneCore::session_action;

namespace {

class TokenView final : public TolvaneCore::SessionTokenLike {
 public:
  TokenView(const std::string &sessionID, const std::string &sessionToken)
      : sessionID_(sessionID), sessionToken_(sessionToken) {}
  std::string_view sessionId() const override { return sessionID_; }
  std::string_view sessionToken() const override { return sessionToken_; }

 private:
  const std::string &sessionID_;
  const std::string &sessionToken_;
};

// The service's refusal code, or "network" for every other failure.
std::string failureCode(const SignalingFailure &failure) { return failure.serverCode().value_or("network"); }

}  // namespace

QCoro::Task<> SessionCoordinator::performActions(std::vector<TolvaneCore::SessionAction> actions) {
  const auto alive = alive_.token();
  for (auto &next : actions) {
    co_await perform(std::move(next));
    if (!alive) co_return;
  }
  syncPhase();
}

QCoro::Task<> SessionCoordinator::perform(TolvaneCore::SessionAction next) {
  FHLog::debug([&] { return "session: " + TolvaneCore::redactedDescription(next); });
  if (auto *request = std::get_if<action::SendConnectReq>(&next)) {
    co_await sendConnectRequest(std::move(request->deviceID), std::move(request->accessCode));
  } else if (auto *resume = std::get_if<action::SendResume>(&next)) {
    co_await sendResume(std::move(resume->sessionID), std::move(resume->sessionToken));
  } else if (auto *schedule = std::get_if<action::ScheduleResume>(&next)) {
    scheduleResume(schedule->afterSec);
  } else if (auto *renew = std::get_if<action::SendRenew>(&next)) {
    co_await sendRenew(std::move(renew->sessionID), std::move(renew->sessionToken));
  } else if (auto *start = std::get_if<action::StartPeerConnection>(&next)) {
    co_await startPeerConnection(start->offerer);
  } else if (auto *restart = std::get_if<action::RestartICE>(&next)) {
    co_await restartICE(restart->relayOnly);
  } else if (auto *prompt = std::get_if<action::PromptForAccessCode>(&next)) {
    promptForAccessCode(prompt->reason);
  } else if (auto *bye = std::get_if<action::SendBye>(&next)) {
    co_await sendBye(bye->sessionID, bye->reason);
  } else if (auto *consent = std::get_if<action::PromptForConsent>(&next)) {
    co_await consent_->presentConsent(consent->expiresAt, std::move(consent->promptID), consent->replacesPrevious);
  } else if (auto *dismiss = std::get_if<action::DismissConsentPrompt>(&next)) {
    consent_->dismissConsent(dismiss->outcome);
  } else if (std::holds_alternative<action::SendInputReset>(next)) {
    sendInputReset();
  } else if (std::holds_alternative<action::ReissueWatches>(next)) {
    reissueWatches();
  } else if (std::holds_alternative<action::TeardownPeerConnection>(next)) {
    teardownPeerConnection();
  } else if (std::holds_alternative<action::ClearStoredSession>(next)) {
    clearStoredSession();
  }
}

QCoro::Task<> SessionCoordinator::sendConnectRequest(std::string deviceID, std::string accessCode) {
  const auto alive = alive_.token();
  auto result = co_await signaling_->connectRequest(std::move(deviceID));
  if (!alive) co_return;
  if (const auto *failure = std::get_if<SignalingFailure>(&result)) {
    co_await connectFailurePath(ConnectFailure::from(*failure));
    co_return;
  }
  auto grant = std::get<SessionGrantPayload>(std::move(result));
  const bool accepted = co_await beginSession(grant, SessionRole::Controller);
  if (!alive) co_return;
  if (!accepted) {
    co_await connectFailurePath(
        ConnectFailure::from(WireError::badPayload("connect_ok named a session this computer cannot use")));
    co_return;
  }
  co_await exchange_->startControllerPake(std::move(grant), std::move(accessCode));
}

QCoro::Task<> SessionCoordinator::connectFailurePath(ConnectFailure failure) {
  setLastError(failure.errorDescription());
  report(coordinator_event::ConnectFailed{failure});
  co_await performActions(machine_.connectFailed(failure.code()));
}

QCoro::Task<> SessionCoordinator::sendResume(std::string sessionID, std::string sessionToken) {
  const auto alive = alive_.token();
  auto result = co_await signaling_->resume(std::move(sessionID), std::move(sessionToken));
  if (!alive) co_return;
  if (const auto *reply = std::get_if<ResumeOKPayload>(&result)) {
    report(coordinator_event::Resumed{reply->sessionId, reply->peerAttached});
    co_await performActions(machine_.resumeSucceeded(TokenView(reply->sessionId, reply->sessionToken), now()));
    co_return;
  }
  const auto &failure = std::get<SignalingFailure>(result);
  const auto code = failureCode(failure);
  const auto *wire = failure.wireError();
  const std::int64_t retry = wire ? wire->retryAfterSec().value_or(0) : 0;
  if ((code == "no_session" || code == "bad_token") && machine_.rememberedAccessCode())
    report(coordinator_event::SilentReconnect{code});
  co_await performActions(machine_.resumeFailed(code, retry));
}

void SessionCoordinator::scheduleResume(std::int64_t afterSec) {
  ++resumesScheduled_;
  runScheduledResume(afterSec);
}

QCoro::Task<> SessionCoordinator::runScheduledResume(std::int64_t afterSec) {
  const auto alive = alive_.token();
  const auto delay =
      std::chrono::nanoseconds(static_cast<std::int64_t>(WireBounds::nanoseconds(static_cast<double>(afterSec))));
  const bool elapsed = co_await clock_->sleep(delay);
  if (!alive) co_return;
  --resumesScheduled_;
  if (!elapsed) co_return;
  co_await performActions(machine_.tick(now()));
}

QCoro::Task<> SessionCoordinator::sendRenew(std::string sessionID, std::string sessionToken) {
  const auto alive = alive_.token();
  auto result = co_await signaling_->renew(std::move(sessionID), std::move(sessionToken));
  if (!alive) co_return;
  if (auto *reply = std::get_if<RenewOKPayload>(&result)) {
    machine_.renewSucceeded(TokenView(reply->sessionId, reply->sessionToken), now());
    if (reply->iceServers && machine_.sessionID() == reply->sessionId)
      co_await negotiation_->applySessionICEServers(std::move(*reply->iceServers), reply->sessionId);
    co_return;
  }
  // A renew that failed without an answer from the service (time-out, closed socket, no
  // connection) is reported as "network", as a resume is; the machine keeps the session.
  co_await performActions(machine_.renewFailed(failureCode(std::get<SignalingFailure>(result)), now()));
}

QCoro::Task<> SessionCoordinator::startPeerConnection(bool offerer) {
  if (!exchange_->isComplete()) {
    FHLog::error([] { return "refused to start a peer before the access-code exchange completed"; });
    co_return;
  }
  consent_->peerStarting();
  negotiation_->startPeer(offerer);
  co_await consent_->releaseHeldSignals();
}

QCoro::Task<> SessionCoordinator::restartICE(bool relayOnly) {
  // Only a restart in an outage counts: one made while live (the diagnostic one) or while the
  // first connection comes up is no outage's.
  if (machine_.phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting) {
    restartRetry_.restarted(now());
  } else {
    restartRetry_.outageOver();
  }
  co_await negotiation_->restartICE(relayOnly);
}

RestartRetryRule::Session SessionCoordinator::restartSituation() const {
  return {
      .controller = role_ == SessionRole::Controller,
      .reconnecting = machine_.phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting && machine_.hasSession(),
      .signalingReady = machine_.signalingUp() && !machine_.resumeInFlight() && resumesScheduled_ == 0,
      .offerUnderWay = negotiation_->isNegotiating()};
}

QCoro::Task<> SessionCoordinator::retryRestartIfDue() {
  const auto decision = restartRetry_.decide(restartSituation(), now());
  if (decision == RestartRetryRule::Decision::none) co_return;
  RestartRetryRule::Paths paths{.machineRelayOnly = machine_.relayOnly()};
  if (peer_) {
    paths.startedRelayOnly = peer_->startedRelayOnly();
    paths.relaysGatheredNothing = peer_->isRelayOnly() && !peer_->relayCandidateGathered();
  }
  const auto policy = restartRetry_.policy(decision, paths);
  FHLog::info([&] {
    std::string line = "session: the ICE restart is carried out again: " + std::string(describe(decision));
    if (policy.fallback != RestartRetryRule::Fallback::none)
      line += "; it keeps every candidate: " + std::string(describe(policy.fallback));
    return line;
  });
  co_await restartICE(policy.relayOnly);
}

void SessionCoordinator::promptForAccessCode(const std::string &reason) {
  setNeedsAccessCode(true);
  report(coordinator_event::AccessCodeRequired{reason});
  if (onAccessCodeRequired_) onAccessCodeRequired_(reason);
}

QCoro::Task<> SessionCoordinator::sendBye(std::string sessionID, std::string reason) {
  const auto alive = alive_.token();
  const auto relay = hostRelayReport();
  // A bye that cannot be sent is not retried: the session ends here either way, and the service
  // ends it for the peer when this connection goes.
  (void)signaling_->sendBye(sessionID, reason, relay.relayUsed, relay.bytesRelayed);
  // A controller's peer connection that never came up: once the host's description arrived the
  // host had accepted, so the network is to blame, not an unanswered prompt. Before that, unlike
  // the rule that such a time-out is always the other computer's failure to answer, the side
  // that kept the host's description away is named (SilentSide): this computer's link, lost since
  // the grant, or a service that does not answer, else the other computer. Finding it may take up
  // to SilentSide::serviceAnswerBound, for which the session's later actions wait.
  if (role_ == SessionRole::Controller && reason == "timeout") {
    if (remoteDescriptionArrived_) {
      reportEnded(ConnectFailure::unreachable());
    } else {
      const auto side = co_await SilentSide::find(*signaling_, *clock_, signalingLostSinceGrant_, nullptr);
      if (!alive) co_return;
      reportEnded(SilentSide::failure(side, ConnectFailure::noAnswer()));
    }
  }
  // Its peer connection gave up ("failed", after the grace) before the session was ever live, with
  // the host's description in: the host had accepted, so again the network is to blame. (A failed
  // access-code exchange reported its own cause before its bye; no description had come then.)
  if (role_ == SessionRole::Controller && reason == Wire::ByeReason::failed && !sessionWentLive_ &&
      remoteDescriptionArrived_)
    reportEnded(ConnectFailure::unreachable());
}

void SessionCoordinator::sendInputReset() {
  // Not sent, it is logged by the session; the local release below happens either way.
  if (peer_) (void)peer_->sendInputReset();
  media_->applyLocalInputReset();
}

void SessionCoordinator::reissueWatches() {
  if (!watchedPeer_) return;
  [](CoordinatorSignaling &signaling, std::string deviceID) -> QCoro::Task<> {
    // A watch lost again with the connection is issued again when it is back, as this one is.
    (void)co_await signaling.watch(std::move(deviceID));
  }(*signaling_, *watchedPeer_);
}

void SessionCoordinator::teardownPeerConnection() {
  cursorObserver_->reset();
  setRemoteCursorShape(CursorShape::arrow);
  media_->applyLocalInputReset();
  input_.releaseHeld();
  input_.setEnabled(false);
  if (clipboard_) clipboard_->stop();
  capture_->stopCapture();
  setHasRemoteVideo(false);
  if (peer_) {
    peer_->close();
    peer_->setDelegate(nullptr);
    peer_.reset();
  }
  setDataChannelsOpen(false);
  setIceState(TolvaneCore::ICELinkState::Closed);
}

void SessionCoordinator::clearStoredSession() {
  signaling_->dropSessionICEServers();
  negotiation_->forgetOfferUnderWay();
  consent_->clearConsentState();
  expectedPeerPublicKey_.reset();
  exchange_->clearPake();
}

void SessionCoordinator::disconnect(std::string reason) {
  MainThreadCheck::require();
  feedUserEnded(std::move(reason));
}

QCoro::Task<> SessionCoordinator::feedUserEnded(std::string reason) {
  co_await performActions(machine_.userEnded(reason));
}

QCoro::Task<bool> SessionCoordinator::beginSession(SessionGrantPayload grant, SessionRole as) {
  auto actions = machine_.sessionGranted(SessionGrantView(grant), now());
  if (const auto &rejection = machine_.lastRejection()) {
    FHLog::error([&] { return "ignored a session grant: " + *rejection; });
    co_return false;
  }
  signaling_->dropSessionICEServers();
  // A new session reports only its own relay use; teardown keeps the path, since the bye that
  // follows an ICE failure is sent after the teardown.
  capture_->forgetICEPath();
  remoteDescriptionArrived_ = false;
  sessionWentLive_ = false;
  signalingLostSinceGrant_ = false;
  if (as == SessionRole::Controller)
    expectedPeerPublicKey_ = grant.hostPubkey && !grant.hostPubkey->empty() ? grant.hostPubkey : std::nullopt;
  report(coordinator_event::SessionGranted{grant.sessionId, as});
  exchange_->clearPake();
  consent_->clearConsentState();
  exchange_->expectExchange(grant.controllerPubkey);
  co_await performActions(std::move(actions));
  co_return true;
}

void SessionCoordinator::reportEnded(const ConnectFailure &failure) {
  setLastError(failure.errorDescription());
  report(coordinator_event::ConnectFailed{failure});
}

QCoro::Task<> SessionCoordinator::endSessionWithoutVideo() {
  FHLog::error([&] {
    return "session: ended at once, this computer cannot send H.264 video (" + videoCodecGap_.elementList() + ")";
  });
  setLastError(videoCodecGap_.sentence());
  // "error": the controller says the host could not start sharing its screen, and the host's
  // window names what to install.
  co_await performActions(machine_.userEnded(Wire::ByeReason::error));
}

void SessionCoordinator::endSessionAfterFailedStart(std::string reason) {
  MainThreadCheck::require();
  FHLog::error([&] { return "session: ended at once, the peer connection did not start: " + reason; });
  // The controller's own side failed: its sentence names this computer and the reason, never the
  // network nor the host.
  if (role_ == SessionRole::Controller) {
    reportEnded(
        ConnectFailure::other(peerStartFailedCode, "This computer could not start the session (" + reason + ")."));
  } else {
    setLastError(std::move(reason));
  }
  // "error": the controller says the host could not start sharing its screen; a host told it
  // reports nothing.
  feedUserEnded(std::string(Wire::ByeReason::error));
}

QCoro::Task<> SessionCoordinator::refusePeer(std::string reason) {
  FHLog::error([&] { return "peer authentication failed: " + reason; });
  setLastError(std::string(peerAuthFailureMessage));
  report(coordinator_event::PeerAuthFailed{reason});
  co_await performActions(machine_.userEnded("peer_auth_failed"));
}

SessionCoordinator::RelayReport SessionCoordinator::hostRelayReport() const {
  MainThreadCheck::require();
  const auto &path = capture_->lastICEPath();
  if (role_ == SessionRole::Controller || !path || !path->usesRelay()) return {};
  const auto bytes = path->bytesSent + path->bytesReceived;
  return {true, bytes >= 1 ? std::optional<std::int64_t>(bytes) : std::nullopt};
}

}  // namespace farhand
