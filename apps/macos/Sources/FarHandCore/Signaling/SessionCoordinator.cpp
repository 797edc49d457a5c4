// Construction, published values, lifecycle, presence watching, connect and syncPhase. The action
// executor is in SessionCoordinatorActions.cpp, the signalling callbacks and pushes in
// SessionCoordinatorPushes.cpp.
#include "FarHandCore/Signaling/SessionCoordinator.h"

#include <stdexcept>

#include "FarHandCore/Config/FHLog.h"
#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/UnreadableSystemCursorSource.h"
#include "FarHandCore/Protocol/CtrlType.h"
#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/ConsentGate.h"
#include "FarHandCore/Signaling/MediaInputBridge.h"
#include "FarHandCore/Signaling/NegotiationBridge.h"
#include "FarHandCore/Signaling/SystemCoordinatorClock.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "TolvaneCore/AccessCode.h"

namespace farhand {

using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;

namespace {

// Runs one watch or unwatch request to its end; the answer is not used: a watch lost with the
// service's connection is issued again once it is back (reissueWatches), and an unwatch lost with
// it has nothing left to stop.
QCoro::Task<> runWatchRequest(CoordinatorSignaling &signaling, std::string deviceID, bool watch) {
  // Nothing of the coordinator is touched after the request returns.
  if (watch) {
    (void)co_await signaling.watch(std::move(deviceID));  // a lost watch is sent again on reconnect
  } else {
    (void)co_await signaling.unwatch(std::move(deviceID));  // already off the watches a reconnect sends
  }
}

// Where a coordinator given no desktop posts input: nowhere (a controller posts none; a host gets
// its sink from the desktop backend).
class DiscardingEventSink final : public InputEventSink {
 public:
  using InputEventSink::post;
  void post(const std::vector<InjectedEvent> &) override {}
};

// Refuses a missing factory while the members are being initialised, so the constructor body and
// replacePeer() can use peerSessions_ without a null check. As the exception leaves the
// constructor, the destructor does not run.
std::unique_ptr<PeerSessionFactory> requiredPeerSessions(std::unique_ptr<PeerSessionFactory> factory) {
  if (!factory) throw std::invalid_argument("SessionCoordinator: no peer-session factory in the seams");
  return factory;
}

// Turns a pointer from the seams into the reference a member's constructor takes. It takes no
// ownership, and a null stops construction with the given text.
template <typename Part>
Part &required(Part *part, const char *refusal) {
  if (part == nullptr) throw std::invalid_argument(refusal);
  return *part;
}

}  // namespace

// The initialisers read the member config_, because the parameter has been moved from; config_
// must therefore stay declared before machine_ and signaling_. Clock, signalling, event sink and
// cursor source have defaults, while the peer-session factory, clipboard secrets and pasteboard
// are required.
SessionCoordinator::SessionCoordinator(IdentityStore &identity, SessionRole role, FHConfig config,
                                       CaptureSourceKind captureSource, CoordinatorSeams seams, QObject *parent)
    : QObject(parent),
      identity_(identity),
      config_(std::move(config)),
      role_(role),
      captureSourceKind_(captureSource),
      machine_(role, TolvaneCore::CoreSeconds(config_.iceRestartDelay.count()),
               TolvaneCore::CoreSeconds(config_.iceFailureGrace.count()),
               TolvaneCore::CoreSeconds(config_.renewInterval.count())),
      clock_(seams.clock ? std::move(seams.clock) : std::make_unique<SystemCoordinatorClock>()),
      signaling_(seams.signaling ? std::move(seams.signaling) : makeSignaling(identity, role, config_)),
      peerSessions_(requiredPeerSessions(std::move(seams.peerSessions))),
      eventSink_(seams.eventSink ? std::move(seams.eventSink) : std::make_unique<DiscardingEventSink>()),
      clipboardEngine_(identityDeviceID(),
                       required(seams.clipboardSecrets, "SessionCoordinator: no clipboard secrets in the seams")),
      clipboard_(std::make_unique<ClipboardMonitor>(
          clipboardEngine_, required(seams.pasteboard, "SessionCoordinator: no pasteboard in the seams"),
          ClipboardMonitor::defaultInterval)),
      cursorObserver_(std::make_unique<SystemCursorObserver>(
          seams.cursorSource ? std::move(seams.cursorSource)
                             : std::unique_ptr<platform::SystemCursorSource>(
                                   std::make_unique<platform::UnreadableSystemCursorSource>()))) {
  MainThreadCheck::require();
  // The role picks the direction to check: a host sends the screen and a controller receives it. A
  // gap does not stop construction; it is logged here, and connect() later turns it into a
  // refusal.
  videoCodecGap_ = peerSessions_->videoCodecGap(role == SessionRole::Host ? PeerMediaRole::sendScreen
                                                                          : PeerMediaRole::receiveScreen);
  if (!videoCodecGap_.empty()) {
    FHLog::error([&] {
      return std::string(role == SessionRole::Host ? "transport: this computer cannot send H.264 video, missing "
                                                   : "transport: this computer cannot receive H.264 video, missing ") +
             videoCodecGap_.elementList();
    });
  }
  // Set before a peer can be made, since replacePeer() takes its relay policy from the machine and
  // not from the configuration.
  machine_.setRelayOnly(config_.forceTURNRelay);
  signaling_->setDelegate(this);
  wireEventSink();
  // The callbacks wired here capture a token beside the raw this and test it first, because the
  // token, unlike the pointer, can tell that the coordinator has ended.
  clipboard_->setOnOutgoing([alive = alive_.token(), this](const ClipboardTextPayload &payload) {
    if (alive) sendClipboard(payload);
  });
  cursorObserver_->setOnChange([alive = alive_.token(), this](CursorShape shape) {
    if (alive) sendCursorShape(shape);
  });
  input_.setSend([alive = alive_.token(), this](const OutboundInput &outbound) {
    if (alive) sendOutboundInput(outbound);
  });
  wireIdentity();
  presence_.setOnWatch([alive = alive_.token(), this](const std::string &deviceID) {
    if (alive) watchPeer(deviceID);
  });
  presence_.setOnStopWatching([alive = alive_.token(), this] {
    if (alive) stopWatchingPeer();
  });

  // Each stage gets the coordinator through that stage's own interface. The conversion is written
  // out in a member function, where it is allowed even for a private base; inside make_unique it
  // would not be.
  AccessCodeExchangeDriver::Coordinator &exchangeSide = *this;
  exchange_ = std::make_unique<AccessCodeExchangeDriver>(exchangeSide);
  ConsentGate::Coordinator &consentSide = *this;
  consent_ = std::make_unique<ConsentGate>(consentSide);
  NegotiationBridge::Coordinator &negotiationSide = *this;
  negotiation_ = std::make_unique<NegotiationBridge>(negotiationSide);
  MediaInputBridge::Coordinator &mediaSide = *this;
  media_ =
      std::make_unique<MediaInputBridge>(mediaSide, seams.displayTarget ? *seams.displayTarget : InputDisplayTarget{},
                                         std::move(seams.currentDisplayTarget));
  HostCaptureLifecycle::Coordinator &captureSide = *this;
  capture_ = std::make_unique<HostCaptureLifecycle>(captureSide, std::move(seams.frameProducers),
                                                    std::move(seams.screenRecordingGranted));
}

SessionCoordinator::~SessionCoordinator() {
  MainThreadCheck::require();
  // Ended before anything is taken apart, so callbacks and resumed coroutines that test a token
  // return instead of reaching members that are being destroyed.
  alive_.end();
  if (ticker_) ticker_->cancel();
  // The stages first: their tasks and timers refer to the fields below.
  capture_.reset();
  media_.reset();
  negotiation_.reset();
  consent_.reset();
  exchange_.reset();
  unwireIdentity();
  // Detached before the peer is closed and the members go, so signalling no longer holds a pointer
  // to an object that is partly destroyed.
  signaling_->setDelegate(nullptr);
  if (peer_) {
    peer_->setDelegate(nullptr);
    // Closed here rather than when its deferred deletion runs: the coordinator usually goes as the
    // application quits, after the last turn of the event loop, and a connection left open then
    // keeps its relay allocations until they expire. No bye is sent.
    peer_->close();
  }
  presence_.setOnWatch(nullptr);
  clipboard_->setOnOutgoing(nullptr);
  cursorObserver_->setOnChange(nullptr);
  presence_.setOnStopWatching(nullptr);
}

// --- published values ---

void SessionCoordinator::report(CoordinatorEvent event) {
  // The handler is optional; without one the event is dropped and not kept for later.
  if (onEvent_) onEvent_(event);
}

namespace {

// Stores a value only if it differs and says whether it did. The setters below emit on true, so an
// equal value raises no signal, and a slot that reads the field sees the new value.
template <typename T>
bool assign(T &field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

}  // namespace

void SessionCoordinator::setPeerPresence(PresenceState value) {
  if (assign(peerPresence_, std::move(value))) emit peerPresenceChanged();
}
void SessionCoordinator::setLastRoundTrip(std::optional<double> value) {
  if (assign(lastRoundTrip_, std::move(value))) emit lastRoundTripChanged();
}
void SessionCoordinator::setLastError(std::optional<std::string> value) {
  if (assign(lastError_, std::move(value))) emit lastErrorChanged();
}
void SessionCoordinator::setIceState(TolvaneCore::ICELinkState value) {
  if (assign(iceState_, std::move(value))) emit iceStateChanged();
}
void SessionCoordinator::setDataChannelsOpen(bool value) {
  if (assign(dataChannelsOpen_, std::move(value))) emit dataChannelsOpenChanged();
}
void SessionCoordinator::setRemoteDisplay(std::optional<DisplayInfoPayload> value) {
  if (assign(remoteDisplay_, std::move(value))) emit remoteDisplayChanged();
}
void SessionCoordinator::setLocalDisplay(std::optional<DisplayInfoPayload> value) {
  if (assign(localDisplay_, std::move(value))) emit localDisplayChanged();
}
void SessionCoordinator::setHasRemoteVideo(bool value) {
  if (assign(hasRemoteVideo_, std::move(value))) emit hasRemoteVideoChanged();
}
void SessionCoordinator::setQualityMode(QualityWireMode value) {
  if (assign(qualityMode_, std::move(value))) emit qualityModeChanged();
}
void SessionCoordinator::setNeedsAccessCode(bool value) {
  if (assign(needsAccessCode_, std::move(value))) emit needsAccessCodeChanged();
}
void SessionCoordinator::setCanInjectInput(bool value) {
  if (assign(canInjectInput_, std::move(value))) emit canInjectInputChanged();
}
void SessionCoordinator::setRemoteCursorShape(CursorShape value) {
  if (assign(remoteCursorShape_, std::move(value))) emit remoteCursorShapeChanged();
}
void SessionCoordinator::setConsentRequest(std::optional<ConsentRequest> value) {
  if (assign(consentRequest_, std::move(value))) emit consentRequestChanged();
}
void SessionCoordinator::setAwaitingPeerAcceptance(bool value) {
  if (assign(awaitingPeerAcceptance_, std::move(value))) emit awaitingPeerAcceptanceChanged();
}

void SessionCoordinator::setCaptureState(CaptureState value) {
  if (captureState_ == value) return;
  // The value is moved from here, so the event below must read the field. The signal goes out
  // first and the event second, both after the field is up to date.
  captureState_ = std::move(value);
  emit captureStateChanged();
  report(coordinator_event::CaptureStateChanged{captureState_});
}

void SessionCoordinator::addInjectedEvents(qint64 count) {
  if (count == 0) return;
  injectedEventCount_ += count;
  emit injectedEventCountChanged();
}

// --- lifecycle ---

void SessionCoordinator::start() {
  MainThreadCheck::require();
  if (!signaling_->isStarted()) signaling_->start();
  // A repeated call keeps the running loop, since two loops would tick the machine twice as often.
  // stop() empties ticker_, so a start() after it makes a new loop.
  if (ticker_) return;
  ticker_ = TaskCancellation::make();
  runTicker(ticker_);
}

// Runs until cancelled or until the coordinator is gone. The cancellation is held by value, so the
// loop can still read it after ticker_ has been cleared or replaced by a later start().
QCoro::Task<> SessionCoordinator::runTicker(std::shared_ptr<TaskCancellation> cancellation) {
  const auto alive = alive_.token();
  while (!cancellation->isCancelled()) {
    const bool elapsed = co_await clock_->sleep(tickInterval, cancellation);
    // The sleep reports false when it did not run its full time, which ends the loop. The token is
    // tested as well, because the coordinator may have been destroyed while this coroutine was
    // suspended.
    if (!elapsed || !alive) co_return;
    // Awaited, so this loop never has two ticks under way, and the next interval is counted from
    // the end of this tick's work.
    co_await tickOnce();
    if (!alive) co_return;
  }
}

QCoro::Task<> SessionCoordinator::tickOnce() {
  const auto alive = alive_.token();
  // The machine's own actions are finished before the retry rule is asked, so the rule judges the
  // state after them and does not compete with a restart the machine has just made.
  co_await performActions(machine_.tick(now()));
  // Performing the actions may suspend, and the coordinator can go meanwhile; without this test
  // the next line would use a dead object.
  if (!alive) co_return;
  co_await retryRestartIfDue();
}

// Ends the ticker, signalling, capture and the peer, but leaves the stages, the wiring and the
// alive tokens in place. Unlike destruction it can be followed by another start().
void SessionCoordinator::stop() {
  MainThreadCheck::require();
  // The field is emptied before the cancel, so code that runs because of the cancellation already
  // finds no ticker.
  if (auto ticker = std::exchange(ticker_, nullptr)) ticker->cancel();
  signaling_->stop(stoppedSentence);
  capture_->stopCapture();
  if (peer_) {
    // Closed while the delegate is still set, so a callback raised inside close() can still arrive
    // here. The destructor does it the other way round, because by then the stages are gone.
    peer_->close();
    peer_->setDelegate(nullptr);
    peer_.reset();
  }
}

// --- presence of the saved Mac ---

void SessionCoordinator::watchPeer(const std::string &deviceID) {
  MainThreadCheck::require();
  auto canonical = DeviceID::canonicalize(deviceID);
  // A malformed Device ID changes nothing: an earlier watch and its presence stay as they were.
  if (!canonical) return;
  watchedPeer_ = *canonical;
  // The last presence may belong to another computer, so both the published value and the retry
  // rule go back to unknown until the service reports again.
  setPeerPresence(PresenceState::unknown);
  restartRetry_.presence(PresenceState::unknown);
  runWatchRequest(*signaling_, *canonical, true);
}

void SessionCoordinator::stopWatchingPeer() {
  MainThreadCheck::require();
  if (!watchedPeer_) return;
  // Taken out of the field before the request starts, because the ID is still needed for the
  // unwatch while watchedPeer_ must already be empty.
  auto previous = *std::exchange(watchedPeer_, std::nullopt);
  setPeerPresence(PresenceState::unknown);
  restartRetry_.presence(PresenceState::unknown);
  runWatchRequest(*signaling_, std::move(previous), false);
}

// --- connecting ---

SessionState SessionCoordinator::state() const { return SessionState::from(phase_, machine_.sessionID()); }

QCoro::Task<OptionalError<ConnectRefusal>> SessionCoordinator::connect(std::string deviceID, std::string accessCode) {
  return connect(std::move(deviceID), std::move(accessCode), false);
}

// Checks everything it can before changing any state, then hands the canonical values to the
// machine and performs its actions. An empty result means the attempt was accepted and those
// actions were carried out, not that a session is up.
QCoro::Task<OptionalError<ConnectRefusal>> SessionCoordinator::connect(std::string deviceID, std::string accessCode,
                                                                       bool remember) {
  MainThreadCheck::require();
  const auto canonicalDevice = DeviceID::canonicalize(deviceID);
  if (!canonicalDevice) co_return TransportError::invalidDeviceID;
  const auto canonicalCode = TolvaneCore::AccessCode::canonicalize(accessCode);
  if (!canonicalCode) co_return TransportError::invalidAccessCode;
  // A session whose video this computer cannot decode would only wait: the host is not disturbed.
  if (!videoCodecGap_.empty()) co_return ConnectFailure::other(missingVideoCodecCode, videoCodecGap_.sentence());
  // The last check before state changes, so a malformed ID or code is reported as such even while
  // the service is out of reach.
  if (!signaling_->state().isAuthenticated()) co_return ConnectFailure::notConnectedToServer();

  // Kept because the two values are cleared before the machine is asked, and a refusal must put
  // them back for the interface to look as it did before the attempt.
  const bool previousNeedsAccessCode = needsAccessCode_;
  auto previousError = lastError_;
  setNeedsAccessCode(false);
  setLastError(std::nullopt);
  auto actions = machine_.connectRequested(*canonicalDevice, *canonicalCode, remember);
  if (machine_.lastRejection()) {
    // The machine refused the Device ID: report it as malformed rather than pretend to connect.
    setNeedsAccessCode(previousNeedsAccessCode);
    setLastError(std::move(previousError));
    co_return TransportError::invalidDeviceID;
  }
  // Reached only when the machine accepted; on a refusal its action list is dropped unperformed.
  co_await performActions(std::move(actions));
  co_return std::nullopt;
}

// --- the state machine ---

void SessionCoordinator::syncPhase() {
  // Comes before the early return, so the retry rule is cleared at each sync outside reconnecting,
  // even when the phase has not changed. Clearing it twice does no harm.
  if (machine_.phase().kind() != SessionPhase::Kind::Reconnecting) restartRetry_.outageOver();
  if (machine_.phase() == phase_) return;
  // Stored before the signal, so a slot that asks state() gets the new phase. The coordinator
  // event comes last, once the wait for acceptance has been ended for phases other than
  // connecting.
  phase_ = machine_.phase();
  emit phaseChanged();
  if (phase_.kind() != SessionPhase::Kind::Connecting) consent_->stopAwaitingAcceptance();
  report(coordinator_event::Phase{phase_});
}

// --- the application's calls handed to the stages ---

QCoro::Task<> SessionCoordinator::answerConsent(bool allow, std::string promptID) {
  // Passes on the stage's own task; this function is not a coroutine, so it adds no suspension
  // point that would need a token test.
  return consent_->answerConsent(allow, std::move(promptID));
}
void SessionCoordinator::setQuality(QualityWireMode mode) {
  MainThreadCheck::require();
  media_->setQuality(mode);
}
void SessionCoordinator::sendKey(bool down, std::uint16_t keycode, KeyModifiers modifiers) {
  MainThreadCheck::require();
  media_->sendKey(down, keycode, modifiers);
}
void SessionCoordinator::sendGesture(GestureName name) {
  MainThreadCheck::require();
  media_->sendGesture(name);
}
void SessionCoordinator::sendPointer(const RemotePointerEvent &event) {
  MainThreadCheck::require();
  media_->sendPointer(event);
}
void SessionCoordinator::releaseRemoteInput() {
  MainThreadCheck::require();
  media_->releaseRemoteInput();
}

void SessionCoordinator::forceICERestart() {
  MainThreadCheck::require();
  // Repeats the machine's present relay choice, so a forced restart does not itself switch between
  // relays only and every candidate.
  restartICE(machine_.relayOnly());
}
void SessionCoordinator::dropSignalingSocket() {
  MainThreadCheck::require();
  negotiation_->dropSignalingSocket();
}
OptionalError<PeerSessionError> SessionCoordinator::sendPing() {
  MainThreadCheck::require();
  // Without a peer the result is empty, just as after a successful send, so an empty result does
  // not prove that a ping went out.
  if (!peer_) return std::nullopt;
  return peer_->sendPing();
}

// --- accessors ---

const InputInjector &SessionCoordinator::injector() const { return media_->injector(); }

// The connection's own setting wins, since a retry may have gone back to every candidate while the
// machine still prefers relays. The machine answers only when no connection is held.
bool SessionCoordinator::isRelayOnly() const { return peer_ ? peer_->isRelayOnly() : machine_.relayOnly(); }

void SessionCoordinator::setEventSink(std::unique_ptr<InputEventSink> sink) {
  MainThreadCheck::require();
  eventSink_ = std::move(sink);
  // The accessibility handler lives on the sink, so a replacement has none until it is wired
  // again.
  wireEventSink();
}

void SessionCoordinator::setClipboardSyncEnabled(bool enabled) {
  MainThreadCheck::require();
  // The flag is kept besides telling the monitor, because sendClipboard() tests it too: a text
  // that reaches it after switching off is not sent.
  clipboardSyncEnabled_ = enabled;
  if (clipboard_) clipboard_->setEnabled(enabled);
}

void SessionCoordinator::expectPeerPublicKey(const std::optional<std::string> &key) {
  MainThreadCheck::require();
  // An empty key is stored as no expectation, so readers have one form of absence to test.
  expectedPeerPublicKey_ = key && !key->empty() ? key : std::nullopt;
}

// --- what the stages ask of the coordinator ---

void SessionCoordinator::reapplyQuality() { media_->applyQuality(qualityMode_); }

void SessionCoordinator::pollCursorShape() { cursorObserver_->poll(false, SystemCursorObserver::Clock::now()); }

QCoro::Task<> SessionCoordinator::admitPeer(std::string pubkey) { return consent_->admitPeer(std::move(pubkey)); }

TolvaneCore::GuessLedger SessionCoordinator::guessLedger(const std::string &controllerKey) const {
  return exchange_->guessLedger(controllerKey);
}

// The feed functions are how stages drive the machine: each passes one input in and, except for
// feedICEServersArrived(), performs the resulting actions before it completes.
QCoro::Task<> SessionCoordinator::feedConsentAnswer(bool allow, std::string promptID) {
  co_await performActions(machine_.consentAnswered(allow, promptID, now()));
}

QCoro::Task<> SessionCoordinator::feedPeerAdmitted() { co_await performActions(machine_.pakeSucceeded(now())); }

QCoro::Task<> SessionCoordinator::handleRemoteSDP(SDPPayload payload) {
  return negotiation_->handleRemoteSDP(std::move(payload));
}

const TolvaneCore::PakeExchange *SessionCoordinator::completedExchange() const {
  return exchange_->completedExchange();
}

RemoteSignalDisposition SessionCoordinator::disposition(const std::string &sessionID) const {
  return consent_->disposition(sessionID);
}

// Closes and drops the old connection before making the new one, so two are never held at once.
// The caller must still start the result, and the reference lasts only until the next replacement
// or stop().
PeerSession &SessionCoordinator::replacePeer(bool offerer, PeerMediaRole mediaRole) {
  if (peer_) {
    peer_->close();
    peer_->setDelegate(nullptr);
    peer_.reset();
  }
  // ICE servers are looked up for the machine's current session, so the machine must already hold
  // that session when this is called.
  auto session = peerSessions_->makePeerSession(signaling_->iceServers(machine_.sessionID()), offerer, mediaRole,
                                                machine_.relayOnly());
  // Set before the caller can start the session, so its first callbacks have a receiver.
  session->setDelegate(this);
  // Ownership is handed over by raw pointer because peer_ deletes in its own deferred way, unlike
  // the plain unique_ptr the factory returns.
  peer_.reset(session.release());
  return *peer_;
}

void SessionCoordinator::startCapture() { capture_->startCapture(); }

void SessionCoordinator::sampleICEPathNow() { capture_->sampleICEPathNow(); }

void SessionCoordinator::remoteDescriptionVerified() {
  remoteDescriptionArrived_ = true;
  // The host answers only once it has admitted this controller: from here on the controller is
  // connecting, no longer waiting to be accepted.
  consent_->stopAwaitingAcceptance();
}

void SessionCoordinator::holdDescription(SDPPayload payload) { consent_->holdDescription(std::move(payload)); }

void SessionCoordinator::holdCandidate(ICEPayload payload) { consent_->holdCandidate(std::move(payload)); }

std::optional<std::vector<TolvaneCore::SessionAction>> SessionCoordinator::feedICEServersArrived(
    const std::string &sessionID) {
  auto actions = machine_.iceServersArrived(sessionID);
  // An absent result means the machine refused the servers, while an empty list means it accepted
  // them and wants nothing done. The caller has to perform the returned actions itself.
  if (machine_.lastRejection()) return std::nullopt;
  return actions;
}

QCoro::Task<> SessionCoordinator::feedICEStateChanged(TolvaneCore::ICELinkState state) {
  co_await performActions(machine_.iceStateChanged(state, now()));
}

void SessionCoordinator::applyCaptureProfile(const QualityProfile &profile) { capture_->applyProfile(profile); }

QCoro::Task<> SessionCoordinator::feedSessionClose(std::string reason) {
  co_await performActions(machine_.closeLocally(reason));
}

// --- handlers wired at construction ---

void SessionCoordinator::wireEventSink() {
  // setEventSink() may pass null, which leaves the coordinator without an accessibility handler.
  if (!eventSink_) return;
  eventSink_->onAccessibilityChange = [alive = alive_.token(), this](bool granted) {
    if (alive) accessibilityChanged(granted);
  };
}

void SessionCoordinator::accessibilityChanged(bool granted) {
  setCanInjectInput(granted);
  report(coordinator_event::Accessibility{granted});
}

void SessionCoordinator::sendOutboundInput(const OutboundInput &outbound) {
  if (!peer_) return;
  // Input that could not be sent is logged and dropped; nothing here queues it for another try.
  if (const auto notSent = peer_->send(outbound)) PeerSession::logNotSent(outbound.messageType(), *notSent);
}

void SessionCoordinator::sendClipboard(const ClipboardTextPayload &payload) {
  if (!clipboardSyncEnabled_ || !peer_) return;
  if (const auto notSent = peer_->sendCtrl(CtrlType::clipboardText, payload.toJson())) {
    // Let the engine take the same text again at its next change.
    clipboardEngine_.sendFailed(payload);
    return;
  }
  // The event carries the length of the text in bytes, not the text itself, so clipboard contents
  // do not travel with it.
  report(coordinator_event::Clipboard{false, static_cast<std::int64_t>(payload.text.size())});
}

void SessionCoordinator::sendCursorShape(CursorShape shape) {
  if (role_ != SessionRole::Host) return;
  // An empty result from the send means success. A missing peer and a failed send both fall
  // through to the reset, so a shape seen before the connection is ready is offered again.
  if (peer_ && peer_->sendCursorShape(shape) == std::nullopt) {
    report(coordinator_event::CursorShapeChanged{shape, true});
    return;
  }
  // Not sent: the next poll reports the shape again.
  cursorObserver_->reset();
}

// --- peer session callbacks ---

void SessionCoordinator::didCreateLocalDescription(PeerSession &session, const std::string &type,
                                                   const std::string &sdp, bool restart) {
  // This and the callbacks below go through isCurrent() first, so a connection that has been
  // replaced cannot feed the stages. Descriptions, candidates and ICE states go to the negotiation
  // bridge.
  if (isCurrent(session)) negotiation_->didCreateLocalDescription(session, type, sdp, restart);
}
void SessionCoordinator::didGatherCandidate(PeerSession &session, const std::string &candidate,
                                            const std::optional<std::string> &sdpMid,
                                            std::optional<int> sdpMLineIndex) {
  if (isCurrent(session)) negotiation_->didGatherCandidate(session, candidate, sdpMid, sdpMLineIndex);
}
void SessionCoordinator::didChangeICEState(PeerSession &session, TolvaneCore::ICELinkState state) {
  if (isCurrent(session)) negotiation_->didChangeICEState(session, state);
}
void SessionCoordinator::didOpenDataChannel(PeerSession &session, const std::string &label) {
  // Data channels, and what arrives over them or as video, go to the media bridge, which keeps
  // them apart from negotiation.
  if (isCurrent(session)) media_->didOpenDataChannel(session, label);
}
void SessionCoordinator::didReceiveCtrl(PeerSession &session, const Envelope &envelope) {
  if (isCurrent(session)) media_->didReceiveCtrl(session, envelope);
}
void SessionCoordinator::didReceiveMouseMove(PeerSession &session, const MouseMovePayload &payload) {
  if (isCurrent(session)) media_->didReceiveMouseMove(session, payload);
}
void SessionCoordinator::didMeasureRoundTrip(PeerSession &session, double seconds) {
  if (isCurrent(session)) media_->didMeasureRoundTrip(session, seconds);
}
void SessionCoordinator::didReceiveDisplayInfo(PeerSession &session, const DisplayInfoPayload &info) {
  if (isCurrent(session)) media_->didReceiveDisplayInfo(session, info);
}
void SessionCoordinator::peerSessionDidReceiveRemoteVideo(PeerSession &session) {
  if (isCurrent(session)) media_->didReceiveRemoteVideo(session);
}

}  // namespace farhand
