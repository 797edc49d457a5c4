// AppModel: the coordinator's events as screen state, the user's session operations and the values
// the screens derive from the session.
#include <cmath>
#include <functional>
#include <type_traits>

#include "FarHand/Model/AppModel.h"
#include "FarHand/Model/PeerAwayFacts.h"
#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/HostKeyPins.h"
#include "FarHandCore/Protocol/Wire.h"
#include "FarHandCore/Protocol/WireBounds.h"
#include "FarHandCore/Protocol/WireError.h"
#include "FarHandCore/Signaling/AccessCodeExposure.h"
#include "FarHandCore/Signaling/AfterSessionEnds.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/ConsentNotifying.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/TransportError.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

namespace {

using PhaseKind = TolvaneCore::SessionPhase::Kind;

// The sentence for a failure, or none for a changed host key (its own screen explains it).
std::optional<QString> failureSentence(const ConnectFailure &failure) {
  if (failure.code() == HostKeyPins::changedCode) return std::nullopt;
  return QString::fromStdString(ConnectFailureSentences::sentence(failure));
}

// A new access code; answers the failure's sentence.
QCoro::Task<OptionalError<std::string>> newAccessCode(QPointer<IdentityStore> identity) {
  if (!identity) co_return std::nullopt;
  try {
    co_await identity->refreshAccessCode();
  } catch (const std::exception &failure) {
    co_return std::string(failure.what());
  }
  co_return std::nullopt;
}

// Signs out; the account shows its own outcome, so nothing is answered.
QCoro::Task<OptionalError<std::string>> signOut(QPointer<AccountLinker> account) {
  if (account) co_await account->unlink();
  co_return std::nullopt;
}

}  // namespace

// ---- events ----

void AppModel::apply(const CoordinatorEvent &event) {
  MainThreadCheck::require();
  if (!coordinator_) return;
  namespace event_case = coordinator_event;
  std::visit(
      [this](const auto &payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, event_case::SignalingStateChanged>) {
          using Kind = SignalingState::Kind;
          switch (payload.state.kind()) {
            case Kind::authenticated:
              setSignalingReady(true);
              selfPresence_->update(true, reachableExplanation(keepsSystemAwake(), hostVideoCodecGap()));
              break;
            case Kind::waitingToRetry:
              setSignalingReady(false);
              selfPresence_->update(false, QString::fromUtf8(retryingSentence));
              break;
            case Kind::stopped:
              setSignalingReady(false);
              selfPresence_->update(false, QString::fromStdString(payload.state.text()));
              break;
            case Kind::idle:
              setSignalingReady(false);
              selfPresence_->setUnknown(QString::fromUtf8(notConnectedSentence));
              break;
            case Kind::connecting:
            case Kind::authenticating:
              setSignalingReady(false);
              selfPresence_->setUnknown(QString::fromUtf8(connectingSentence));
              break;
          }
        } else if constexpr (std::is_same_v<Payload, event_case::SilentReconnect>) {
          setConnectError(std::nullopt);
        } else if constexpr (std::is_same_v<Payload, event_case::Phase>) {
          followPhase();
          setSessionState(coordinator_->state());
          followSessionState();
          if (coordinator_ && coordinator_->phase().kind() != PhaseKind::Connecting) setIsConnecting(false);
        } else if constexpr (std::is_same_v<Payload, event_case::RoundTrip>) {
          // A value that is not finite or does not fit leaves the last round trip as it was.
          if (const auto milliseconds = WireBounds::toInt(payload.seconds * 1000.0)) {
            setLastRoundTripMs(static_cast<qint64>(*milliseconds));
          }
        } else if constexpr (std::is_same_v<Payload, event_case::ConnectFailed>) {
          setConnectError(failureSentence(payload.failure));
          setIsConnecting(false);
        } else if constexpr (std::is_same_v<Payload, event_case::ServiceError>) {
          followServiceError(payload.code);
        } else if constexpr (std::is_same_v<Payload, event_case::Bye>) {
          // Only a bye the other computer sent is reported (this computer's own end is not): a
          // controller whose host ended the session says so, as no failure.
          if (coordinator_->role() == TolvaneCore::SessionRole::Controller &&
              payload.reason == Wire::ByeReason::userEnded)
            setSessionEndNote(QString::fromUtf8(peerEndedSentence));
        } else if constexpr (std::is_same_v<Payload, event_case::ConsentRequested>) {
          consentNotifier_->notify(payload.request);
        } else if constexpr (std::is_same_v<Payload, event_case::ConsentEnded>) {
          consentNotifier_->withdraw();
        }
      },
      event);
  // An effect above may have replaced the coordinator (keyboard capture never does, but the
  // check keeps this honest).
  if (!coordinator_) return;
  setSessionState(coordinator_->state());
  followSessionState();
  applyStayAwake();
}

void AppModel::followPhase() {
  const TolvaneCore::SessionPhase &phase = coordinator_->phase();
  const bool reconnecting = phase.kind() == PhaseKind::Reconnecting;
  // Each outage starts with nothing said about the other computer.
  if (reconnecting != phaseReconnecting_) peerOfflineThisOutage_ = false;
  phaseReconnecting_ = reconnecting;
  if (phase.kind() == PhaseKind::Connecting) sessionWasLive_ = false;
  if (phase.kind() == PhaseKind::Live) sessionWasLive_ = true;
  // A controller's session given up as failed says why; the screen would otherwise return to a bare
  // "Ready". Only a session that had been live lost a connection. Before that, the coordinator has
  // reported the cause (connectFailed, which set the error): this computer's side, the other
  // computer's, or the network. Only a failure it could not place leaves no error, and that is a
  // peer connection that gave up before the other computer's description came: it never answered.
  if (coordinator_->role() == TolvaneCore::SessionRole::Controller &&
      phase == TolvaneCore::SessionPhase::closed(std::string(Wire::ByeReason::failed))) {
    if (sessionWasLive_) {
      setConnectError(QString::fromUtf8(connectionLostSentence));
    } else if (!connectError_) {
      setConnectError(QString::fromUtf8(noAnswerBeforeLiveSentence));
    }
  }
}

void AppModel::followServiceError(const std::string &code) {
  // An answer from before the outage says nothing of it; each outage counts its own.
  if (!phaseReconnecting_ || code != Wire::ErrorCode::peerOffline || peerOfflineThisOutage_) return;
  peerOfflineThisOutage_ = true;
  scheduleChanged();
}

void AppModel::accessCodeRequired(const std::string &reason) {
  MainThreadCheck::require();
  const auto failure = ConnectFailure::from(WireError::protocolError(reason, "the session ended", 0, std::nullopt));
  setConnectError(QString::fromStdString(ConnectFailureSentences::sentence(failure)));
  setSessionState(SessionState::idle());
  followSessionState();
}

// ---- operations ----

QCoro::Task<> AppModel::connect(QString deviceID, QString accessCode, bool remember, QString label) {
  MainThreadCheck::require();
  const auto alive = alive_.token();
  setConnectError(std::nullopt);
  setSessionEndNote(std::nullopt);
  sessionWasLive_ = false;
  setIsConnecting(true);
  settings_->savePeer(label, deviceID);
  settings_->setRememberPeerCode(remember);
  if (!remember) forgetPeerCode(deviceID);
  if (const auto canonical = DeviceID::canonicalize(deviceID.toStdString())) presenceSource()->watch(*canonical);

  QPointer<SessionCoordinator> coordinator(coordinator_.get());
  if (!coordinator) {
    setConnectError(QString::fromStdString(ConnectFailureSentences::sentence(ConnectFailure::notConnectedToServer())));
    setIsConnecting(false);
    co_return;
  }
  std::optional<ConnectRefusal> refusal;
  std::optional<QString> otherFailure;
  try {
    std::string typedDeviceID = deviceID.toStdString();
    std::string typedAccessCode = accessCode.toStdString();
    refusal = co_await coordinator->connect(std::move(typedDeviceID), std::move(typedAccessCode), remember);
  } catch (const std::exception &failure) {
    otherFailure = QString::fromStdString(failure.what());
  }
  if (!alive) co_return;
  if (!refusal && !otherFailure) {
    // Still connecting: a later phase or connectFailed event clears isConnecting.
    if (coordinator && coordinator.data() == coordinator_.get()) setSessionState(coordinator_->state());
    followSessionState();
    co_return;
  }
  std::optional<QString> text = otherFailure;
  if (refusal) {
    if (const auto *failure = std::get_if<ConnectFailure>(&*refusal)) {
      text = failureSentence(*failure);
    } else {
      text = QString::fromStdString(std::string(errorDescription(std::get<TransportError>(*refusal))));
    }
  }
  setConnectError(text);
  setSessionState(SessionState::idle());
  followSessionState();
  setIsConnecting(false);
}

void AppModel::endSession() {
  MainThreadCheck::require();
  setCaptureKeyboard(false);
  if (coordinator_) coordinator_->disconnect(std::string(Wire::ByeReason::userEnded));
  setSessionState(SessionState::idle());
  followSessionState();
}

QCoro::Task<> AppModel::endSessionThenQuit(std::function<void()> quit) {
  MainThreadCheck::require();
  const auto alive = alive_.token();
  const std::shared_ptr<CoordinatorClock> clock = dependencies_.clock;
  if (hostSessionIsOpen()) FHLog::info([] { return std::string("app: ending the session before quitting"); });
  AfterSessionEnds steps{
      [this, alive] { return alive && hostSessionIsOpen(); },
      [this, alive] {
        if (alive) endSession();
      },
      [] { FHLog::error([] { return std::string("app: the session did not close in time; quitting anyway"); }); },
      [quit = std::move(quit)]() -> QCoro::Task<OptionalError<std::string>> {
        if (quit) quit();
        co_return std::nullopt;
      },
      sessionEndPollInterval,
      quitByeGracePeriod,
      clock.get(),
  };
  // Quitting answers no failure.
  (void)co_await steps.run();
}

QCoro::Task<> AppModel::answerConsent(bool allow, QString promptID) {
  MainThreadCheck::require();
  QPointer<SessionCoordinator> coordinator(coordinator_.get());
  if (!coordinator) co_return;
  std::string prompt = promptID.toStdString();
  co_await coordinator->answerConsent(allow, std::move(prompt));
}

QCoro::Task<OptionalError<std::string>> AppModel::afterSessionEnds(
    std::function<QCoro::Task<OptionalError<std::string>>()> action) {
  const auto alive = alive_.token();
  // Kept here: the clock must outlive the wait even if the model goes away meanwhile.
  const std::shared_ptr<CoordinatorClock> clock = dependencies_.clock;
  AfterSessionEnds steps{
      [this, alive] { return alive && hostSessionIsOpen(); },
      [this, alive] {
        if (alive) endSession();
      },
      [this, alive] {
        if (alive) restartTransport();
      },
      std::move(action),
      sessionEndPollInterval,
      sessionEndGracePeriod,
      clock.get(),
  };
  auto failure = co_await steps.run();
  co_return failure;
}

QCoro::Task<> AppModel::refreshAccessCode() {
  MainThreadCheck::require();
  if (!identity_) co_return;
  const auto alive = alive_.token();
  QPointer<IdentityStore> identity(identity_.get());
  // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
  std::function<QCoro::Task<OptionalError<std::string>>()> action = [identity] { return newAccessCode(identity); };
  const auto failure = co_await afterSessionEnds(std::move(action));
  if (!alive) co_return;
  if (failure) setConnectError(QString::fromStdString(*failure));
  setAccessCodeRefreshError(failure ? std::optional<QString>(QString::fromStdString(*failure)) : std::nullopt);
  reloadTrustedControllers();
}

QCoro::Task<> AppModel::unlinkAccount() {
  MainThreadCheck::require();
  if (!account_) co_return;
  QPointer<AccountLinker> account(account_.get());
  std::function<QCoro::Task<OptionalError<std::string>>()> action = [account] { return signOut(account); };
  // Signing out answers no failure: the account shows its own outcome.
  (void)co_await afterSessionEnds(std::move(action));
}

QCoro::Task<> AppModel::retryAccount() {
  MainThreadCheck::require();
  QPointer<AccountLinker> account(account_.get());
  if (!account) co_return;
  co_await account->restore();
}

void AppModel::openInBrowser(const QUrl &url) const {
  MainThreadCheck::require();
  dependencies_.openInBrowser(url);
}

// ---- derived values ----

ConnectionStatus AppModel::connectionStatus() const {
  MainThreadCheck::require();
  if (coordinator_ && coordinator_->phase().kind() == PhaseKind::Reconnecting) return ConnectionStatus::reconnecting;
  if (sessionState_.isActive()) return ConnectionStatus::sessionActive;
  // Without an identity nothing will connect until the user acts.
  if (identityError_ && !identityOpening_) return ConnectionStatus::offline;
  switch (selfPresence_->state()) {
    case PresenceState::online:
      return ConnectionStatus::online;
    case PresenceState::offline:
      return ConnectionStatus::offline;
    case PresenceState::unknown:
      return ConnectionStatus::connecting;
  }
  return ConnectionStatus::connecting;
}

bool AppModel::showsRemoteScreen() const {
  MainThreadCheck::require();
  if (settings_->role() != AppRole::controller || identityError_) return false;
  return sessionState_.isActive() || (coordinator_ && coordinator_->phase().kind() == PhaseKind::Reconnecting);
}

std::optional<ConsentRequest> AppModel::consentRequest() const {
  MainThreadCheck::require();
  if (settings_->role() != AppRole::host || !coordinator_) return std::nullopt;
  return coordinator_->consentRequest();
}

bool AppModel::awaitingPeerAcceptance() const {
  return settings_->role() == AppRole::controller && coordinator_ && coordinator_->awaitingPeerAcceptance();
}

bool AppModel::peerAwayWhileReconnecting() const {
  MainThreadCheck::require();
  if (!coordinator_) return false;
  PeerAwayFacts facts;
  facts.reconnecting = coordinator_->phase().kind() == PhaseKind::Reconnecting;
  facts.offlineAnswerThisOutage = peerOfflineThisOutage_;
  const auto &peer = coordinator_->peerDeviceID();
  if (peer && coordinator_->watchedPeer() == peer) facts.peerPresence = coordinator_->peerPresence();
  return facts.peerAway();
}

bool AppModel::hostSessionIsOpen() const {
  MainThreadCheck::require();
  if (!coordinator_) return AccessCodeExposure::sessionIsOpen(std::nullopt, std::nullopt);
  return AccessCodeExposure::sessionIsOpen(coordinator_->phase(), coordinator_->captureState());
}

}  // namespace farhand
