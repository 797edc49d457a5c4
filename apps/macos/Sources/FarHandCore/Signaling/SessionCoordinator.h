// The per-role session driver. The application builds one for the role the user chose, starts it,
// and keeps it until the role changes (then it calls stop() and drops it).
//
// For its whole life the coordinator owns the session state machine of its role, the signalling
// service (behind CoordinatorSignaling), the host's event sink, the controller's input sender and
// the presence source of the one watched Mac. Per session it holds the peer connection; its stages
// hold the access-code exchange, the held signals and, on a host, the frame producer.
//
// Main thread only, checked at every entry.
// Everything runs on the main thread. Every entry point that feeds the state machine performs the
// returned actions in list order, each awaited before the next, and then brings `phase` up to date
// (performActions). While an action waits (a request to the service, the bye, a consent prompt, an
// ICE restart) the event loop keeps serving ticks, pushes and peer callbacks, which may feed other
// inputs meanwhile. Every coroutine re-checks after each wait that the coordinator still exists (a
// token of alive_).
//
// Published properties are assigned, then their change signal goes out, then the event that
// reports them (CoordinatorEvent, delivered synchronously through onEvent; an event emitted while
// onEvent is unset is lost).
//
// The stages of a session live in their own types, built with the coordinator and destroyed before
// its fields: AccessCodeExchangeDriver, ConsentGate, NegotiationBridge, MediaInputBridge and
// HostCaptureLifecycle. Each owns the state only it changes and reaches the rest through the
// `Coordinator` interface declared in its header (what it reads, what it may ask for), which the
// coordinator implements privately; the state machine, the action executor and the published
// values stay here.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHandCore/Capture/CaptureSourceKind.h"
#include "FarHandCore/Capture/CaptureState.h"
#include "FarHandCore/Capture/CursorShape.h"
#include "FarHandCore/Capture/VideoFrameProducer.h"
#include "FarHandCore/Config/FHConfig.h"
#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "FarHandCore/Input/ClipboardMonitor.h"
#include "FarHandCore/Input/ClipboardSyncEngine.h"
#include "FarHandCore/Input/ClipboardTextPayload.h"
#include "FarHandCore/Input/GestureName.h"
#include "FarHandCore/Input/InputDisplayTarget.h"
#include "FarHandCore/Input/InputEventSink.h"
#include "FarHandCore/Input/InputInjector.h"
#include "FarHandCore/Input/KeyModifiers.h"
#include "FarHandCore/Input/Pasteboard.h"
#include "FarHandCore/Input/RemoteInputSender.h"
#include "FarHandCore/Input/RemotePointerEvent.h"
#include "FarHandCore/Input/SystemCursorObserver.h"
#include "FarHandCore/Input/SystemCursorSource.h"
#include "FarHandCore/Presence/PresenceState.h"
#include "FarHandCore/Presence/SignalingPresenceSource.h"
#include "FarHandCore/Protocol/DisplayInfoPayload.h"
#include "FarHandCore/Protocol/ICEPayload.h"
#include "FarHandCore/Protocol/SDPPayload.h"
#include "FarHandCore/Protocol/SessionGrantPayload.h"
#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"
#include "FarHandCore/Signaling/ConnectFailure.h"
#include "FarHandCore/Signaling/ConsentGate.h"
#include "FarHandCore/Signaling/ConsentRequest.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/CoordinatorSignaling.h"
#include "FarHandCore/Signaling/DeleteLater.h"
#include "FarHandCore/Signaling/MediaInputBridge.h"
#include "FarHandCore/Signaling/NegotiationBridge.h"
#include "FarHandCore/Signaling/PeerSessionFactory.h"
#include "FarHandCore/Signaling/RestartRetryRule.h"
#include "FarHandCore/Signaling/SessionTransport.h"
#include "FarHandCore/Signaling/TaskCancellation.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Threading/MainThreadCheck.h"
#include "FarHandCore/Transport/ICEPathStatistics.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Transport/PeerSessionDelegate.h"
#include "FarHandCore/Transport/QualityWireMode.h"
#include "FarHandCore/Transport/VideoCodecGap.h"
#include "TolvaneCore/ICELinkState.h"
#include "TolvaneCore/SessionAction.h"
#include "TolvaneCore/SessionPhase.h"
#include "TolvaneCore/SessionRole.h"
#include "TolvaneCore/SessionStateMachine.h"

class IdentityStore;

namespace farhand {

// The parts of the outside world a coordinator is built over. The peer-session factory is required
// (the program's assembly gives the WebRTC one). Of the rest, anything left empty gets: the
// signalling client over the identity, the system clock and the CLIPBOARD selection (which needs a
// QGuiApplication); and for the desktop's parts, which a host takes from its desktop backend
// (DesktopBackend::fillSeams), those of no desktop: input is dropped, the display is empty, the
// cursor cannot be read, the screen cannot be read.
struct CoordinatorSeams {
  std::unique_ptr<CoordinatorSignaling> signaling;
  std::unique_ptr<PeerSessionFactory> peerSessions;
  std::unique_ptr<CoordinatorClock> clock;
  std::unique_ptr<InputEventSink> eventSink;
  std::optional<InputDisplayTarget> displayTarget;
  // Where input lands now, read before each injected batch (default: an empty target); an invalid
  // answer keeps the bounds last known.
  std::function<InputDisplayTarget()> currentDisplayTarget;
  std::unique_ptr<platform::SystemCursorSource> cursorSource;
  // The clipboard sync's pasteboard and the access codes it never sends. Both required; both must
  // outlive the coordinator. The program's assembly gives the process's clipboard and registry.
  platform::Pasteboard *pasteboard = nullptr;
  ClipboardSecrets *clipboardSecrets = nullptr;
  // A host's frame source per session and the screen-reading check before a capture retry.
  std::function<std::unique_ptr<VideoFrameProducer>(CaptureSourceKind)> frameProducers;
  std::function<bool()> screenRecordingGranted;
};

class SessionCoordinator : public QObject,
                           public SessionTransport,
                           private CoordinatorSignalingDelegate,
                           private PeerSessionDelegate,
                           private HostCaptureLifecycle::Coordinator,
                           private AccessCodeExchangeDriver::Coordinator,
                           private ConsentGate::Coordinator,
                           private NegotiationBridge::Coordinator,
                           private MediaInputBridge::Coordinator {
  Q_OBJECT
  Q_PROPERTY(TolvaneCore::SessionPhase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(farhand::SignalingState signalingState READ signalingState NOTIFY signalingStateChanged)
  Q_PROPERTY(farhand::PresenceState peerPresence READ peerPresence NOTIFY peerPresenceChanged)
  Q_PROPERTY(std::optional<double> lastRoundTrip READ lastRoundTrip NOTIFY lastRoundTripChanged)
  Q_PROPERTY(std::optional<std::string> lastError READ lastError NOTIFY lastErrorChanged)
  Q_PROPERTY(TolvaneCore::ICELinkState iceState READ iceState NOTIFY iceStateChanged)
  Q_PROPERTY(bool dataChannelsOpen READ dataChannelsOpen NOTIFY dataChannelsOpenChanged)
  Q_PROPERTY(std::optional<farhand::DisplayInfoPayload> remoteDisplay READ remoteDisplay NOTIFY remoteDisplayChanged)
  Q_PROPERTY(farhand::CaptureState captureState READ captureState NOTIFY captureStateChanged)
  Q_PROPERTY(std::optional<farhand::DisplayInfoPayload> localDisplay READ localDisplay NOTIFY localDisplayChanged)
  Q_PROPERTY(bool hasRemoteVideo READ hasRemoteVideo NOTIFY hasRemoteVideoChanged)
  Q_PROPERTY(farhand::QualityWireMode qualityMode READ qualityMode NOTIFY qualityModeChanged)
  Q_PROPERTY(bool needsAccessCode READ needsAccessCode NOTIFY needsAccessCodeChanged)
  Q_PROPERTY(bool canInjectInput READ canInjectInput NOTIFY canInjectInputChanged)
  Q_PROPERTY(qint64 injectedEventCount READ injectedEventCount NOTIFY injectedEventCountChanged)
  Q_PROPERTY(farhand::CursorShape remoteCursorShape READ remoteCursorShape NOTIFY remoteCursorShapeChanged)
  Q_PROPERTY(std::optional<farhand::ConsentRequest> consentRequest READ consentRequest NOTIFY consentRequestChanged)
  Q_PROPERTY(bool awaitingPeerAcceptance READ awaitingPeerAcceptance NOTIFY awaitingPeerAcceptanceChanged)

 public:
  static constexpr const char *peerAuthFailureMessage =
      "This is not the computer you connected to, so the session was stopped.";
  static constexpr const char *stoppedSentence = "This computer is not available for connections right now.";
  // The code of the refusal a controller that cannot decode H.264 gets from connect (local, never
  // on the wire; its text is the gap's sentence).
  static constexpr const char *missingVideoCodecCode = "missing_codec";
  // The code of the failure a controller reports when its own peer connection did not start (local,
  // never on the wire; its text is the connection's reason). Not "error": that sentence blames the
  // other computer.
  static constexpr const char *peerStartFailedCode = "peer_start_failed";
  static constexpr std::chrono::milliseconds tickInterval{500};

  using EventHandler = std::function<void(const CoordinatorEvent &)>;
  using AccessCodeHandler = std::function<void(const std::string &reason)>;
  using PeerPointer = std::unique_ptr<PeerSession, DeleteLater>;
  using ProducerPointer = std::unique_ptr<VideoFrameProducer, DeleteLater>;

  // The real signalling client of `role` over this installation's identity, checking grants
  // against its host-key pins. `identity` must outlive the result.
  static std::unique_ptr<CoordinatorSignaling> makeSignaling(IdentityStore &identity, TolvaneCore::SessionRole role,
                                                             const FHConfig &config);

  // Builds and wires everything; opens no connection and starts no task or timer. `identity` must
  // outlive the coordinator. Without a signalling seam the real client is made (makeSignaling).
  SessionCoordinator(IdentityStore &identity, TolvaneCore::SessionRole role, FHConfig config,
                     CaptureSourceKind captureSource, CoordinatorSeams seams = {}, QObject *parent = nullptr);
  // Cancels the ticker and closes the peer connection (its relay allocations are given back); no
  // signalling socket close, no bye. Tasks still waiting find the coordinator gone.
  ~SessionCoordinator() override;

  // --- lifecycle ---
  // Starts the signalling supervisor unless it runs and the 0.5 s ticker unless it runs.
  void start();
  // Stops the ticker and the signalling client (socket closed 1001, state stopped), the capture and
  // the peer connection. Tells neither the state machine nor the peer anything.
  void stop();

  // --- presence of the saved Mac ---
  // Nine numeric characters after dropping the rest, else nothing happens.
  void watchPeer(const std::string &deviceID);
  void stopWatchingPeer();

  // --- SessionTransport ---
  SessionState state() const override;
  QCoro::Task<OptionalError<ConnectRefusal>> connect(std::string deviceID, std::string accessCode) override;
  // Feeds userEnded(reason) from a task of its own and returns at once.
  void disconnect(std::string reason) override;

  // Checks, in order: nine numeric characters (TransportError::invalidDeviceID), a canonical access
  // code (invalidAccessCode), an authenticated signalling connection
  // (ConnectFailure::notConnectedToServer). A Device ID the state machine refuses while no session
  // is held is invalidDeviceID too. Nothing changes when it refuses. Otherwise answers nothing once
  // the machine's actions for the request have been performed; the service's answer arrives
  // through published state and events.
  QCoro::Task<OptionalError<ConnectRefusal>> connect(std::string deviceID, std::string accessCode, bool remember);

  // --- the host user's consent answer; the controller's input and quality ---
  QCoro::Task<> answerConsent(bool allow, std::string promptID);
  void setQuality(QualityWireMode mode);
  void sendKey(bool down, std::uint16_t keycode, KeyModifiers modifiers);
  void sendGesture(GestureName name);
  void sendPointer(const RemotePointerEvent &event);
  void releaseRemoteInput();

  // --- diagnostics, not used by the application's screens ---
  // An ICE restart as the action restartICE carries it out, with the machine's relay-only
  // preference as the policy: iceRestartStarted reports the policy then in force, and a restart
  // offer goes out unless an offer is under way.
  void forceICERestart();
  // Drops the signalling socket as a network loss would (close code 1006).
  void dropSignalingSocket();
  // "ping" on "ctrl" with the current time; the peer's "pong" reports the round trip. Nothing
  // without a peer connection; answers the send's failure.
  OptionalError<PeerSessionError> sendPing();

  // --- published properties ---
  const TolvaneCore::SessionPhase &phase() const override { return phase_; }
  const SignalingState &signalingState() const { return signalingState_; }
  PresenceState peerPresence() const { return peerPresence_; }
  const std::optional<double> &lastRoundTrip() const { return lastRoundTrip_; }
  const std::optional<std::string> &lastError() const { return lastError_; }
  TolvaneCore::ICELinkState iceState() const { return iceState_; }
  bool dataChannelsOpen() const { return dataChannelsOpen_; }
  const std::optional<DisplayInfoPayload> &remoteDisplay() const { return remoteDisplay_; }
  const CaptureState &captureState() const override { return captureState_; }
  const std::optional<DisplayInfoPayload> &localDisplay() const override { return localDisplay_; }
  bool hasRemoteVideo() const override { return hasRemoteVideo_; }
  QualityWireMode qualityMode() const override { return qualityMode_; }
  bool needsAccessCode() const { return needsAccessCode_; }
  bool canInjectInput() const { return canInjectInput_; }
  qint64 injectedEventCount() const { return injectedEventCount_; }
  CursorShape remoteCursorShape() const { return remoteCursorShape_; }
  const std::optional<ConsentRequest> &consentRequest() const override { return consentRequest_; }
  bool awaitingPeerAcceptance() const override { return awaitingPeerAcceptance_; }
  bool remoteDescriptionArrived() const override { return remoteDescriptionArrived_; }

  // --- accessors ---
  const std::optional<std::string> &sessionID() const { return machine_.sessionID(); }
  const std::optional<std::string> &peerDeviceID() const { return machine_.peerDeviceID(); }
  // The peer session's relay-only flag while one exists, else the machine's preference.
  bool isRelayOnly() const;
  // What this computer lacks to carry its role's video (the host sends, the controller receives),
  // read once at construction. While something is missing a host ends every session it is given
  // at once with bye "error" and a controller refuses to connect, each with the gap's sentence.
  const VideoCodecGap &videoCodecGap() const { return videoCodecGap_; }
  TolvaneCore::SessionRole role() const override { return role_; }
  CaptureSourceKind captureSourceKind() const override { return captureSourceKind_; }
  const FHConfig &config() const { return config_; }
  CoordinatorSignaling &signaling() override { return *signaling_; }
  CoordinatorClock &clock() override { return *clock_; }
  const TolvaneCore::SessionStateMachine &machine() const override { return machine_; }
  PeerSession *peer() const override { return peer_.get(); }
  const InputInjector &injector() const;
  RemoteInputSender &input() override { return input_; }
  SystemCursorObserver &cursorObserver() override { return *cursorObserver_; }
  ClipboardMonitor *clipboard() override { return clipboard_.get(); }
  SignalingPresenceSource &presence() { return presence_; }
  const std::optional<std::string> &watchedPeer() const { return watchedPeer_; }
  const std::optional<std::string> &expectedPeerPublicKey() const override { return expectedPeerPublicKey_; }
  bool signalingLostSinceGrant() const override { return signalingLostSinceGrant_; }
  InputEventSink &eventSink() override { return *eventSink_; }
  // Replaces where injected events are posted (wiring the accessibility report of an XTest sink).
  void setEventSink(std::unique_ptr<InputEventSink> sink);
  bool clipboardSyncEnabled() const override { return clipboardSyncEnabled_; }
  void setClipboardSyncEnabled(bool enabled);
  bool consentRequired() const { return machine_.consentRequired(); }
  void setConsentRequired(bool required) {
    MainThreadCheck::require();
    machine_.setConsentRequired(required);
  }
  // Absent or empty clears it.
  void expectPeerPublicKey(const std::optional<std::string> &key);

  void setOnEvent(EventHandler handler) {
    MainThreadCheck::require();
    onEvent_ = std::move(handler);
  }
  // Called with the reason after needsAccessCode became true and accessCodeRequired went out.
  void setOnAccessCodeRequired(AccessCodeHandler handler) {
    MainThreadCheck::require();
    onAccessCodeRequired_ = std::move(handler);
  }

  // The host's relay report for a bye: relayUsed only ever true (a relayed last ICE path),
  // bytesRelayed only with relayUsed and when at least 1 byte went through.
  struct RelayReport {
    std::optional<bool> relayUsed;
    std::optional<std::int64_t> bytesRelayed;
    bool operator==(const RelayReport &) const = default;
  };
  RelayReport hostRelayReport() const;

 signals:
  void phaseChanged();
  void signalingStateChanged();
  void peerPresenceChanged();
  void lastRoundTripChanged();
  void lastErrorChanged();
  void iceStateChanged();
  void dataChannelsOpenChanged();
  void remoteDisplayChanged();
  void captureStateChanged();
  void localDisplayChanged();
  void hasRemoteVideoChanged();
  void qualityModeChanged();
  void needsAccessCodeChanged();
  void canInjectInputChanged();
  void injectedEventCountChanged();
  void remoteCursorShapeChanged();
  void consentRequestChanged();
  void awaitingPeerAcceptanceChanged();

 private:
  friend class SessionCoordinatorProbe;  // tests

  // Ended in the first line of the destructor. A coroutine takes a token before its first wait
  // and tests it after every wait.
  LifetimeGuard alive_;

  // --- events and published values (assign, change signal; the caller reports the event) ---
  void report(CoordinatorEvent event) override;
  void setPeerPresence(PresenceState value);
  void setLastRoundTrip(std::optional<double> value) override;
  void setLastError(std::optional<std::string> value) override;
  void setIceState(TolvaneCore::ICELinkState value) override;
  void setDataChannelsOpen(bool value) override;
  void setRemoteDisplay(std::optional<DisplayInfoPayload> value) override;
  // Reports captureState only when the value changed.
  void setCaptureState(CaptureState value) override;
  void setLocalDisplay(std::optional<DisplayInfoPayload> value) override;
  void setHasRemoteVideo(bool value) override;
  void setQualityMode(QualityWireMode value) override;
  void setNeedsAccessCode(bool value);
  void setCanInjectInput(bool value);
  void addInjectedEvents(qint64 count) override;
  void setRemoteCursorShape(CursorShape value) override;
  void setConsentRequest(std::optional<ConsentRequest> value) override;
  void setAwaitingPeerAcceptance(bool value) override;

  // --- what the stages ask of the coordinator ---
  void reapplyQuality() override;
  void pollCursorShape() override;
  IdentityStore &identity() override { return identity_; }
  void adoptProvedPeerKey(std::string key) override { expectedPeerPublicKey_ = std::move(key); }
  void forgetRememberedAccessCode() override { machine_.setRememberedAccessCode(std::nullopt); }
  QCoro::Task<> admitPeer(std::string pubkey) override;
  TolvaneCore::GuessLedger guessLedger(const std::string &controllerKey) const override;
  QCoro::Task<> feedConsentAnswer(bool allow, std::string promptID) override;
  QCoro::Task<> feedPeerAdmitted() override;
  QCoro::Task<> handleRemoteSDP(SDPPayload payload) override;
  const TolvaneCore::PakeExchange *completedExchange() const override;
  RemoteSignalDisposition disposition(const std::string &sessionID) const override;
  PeerSession &replacePeer(bool offerer, PeerMediaRole mediaRole) override;
  void startCapture() override;
  void sampleICEPathNow() override;
  void remoteDescriptionVerified() override;
  void holdDescription(SDPPayload payload) override;
  void holdCandidate(ICEPayload payload) override;
  std::optional<std::vector<TolvaneCore::SessionAction>> feedICEServersArrived(const std::string &sessionID) override;
  QCoro::Task<> feedICEStateChanged(TolvaneCore::ICELinkState state) override;
  void applyCaptureProfile(const QualityProfile &profile) override;
  QCoro::Task<> feedSessionClose(std::string reason) override;

  // --- the state machine ---
  TolvaneCore::CoreDate now() const override { return clock_->now(); }
  // Performs the actions in order, each awaited, then syncPhase() (also for an empty list).
  QCoro::Task<> performActions(std::vector<TolvaneCore::SessionAction> actions) override;
  // One action; never fails.
  QCoro::Task<> perform(TolvaneCore::SessionAction action);
  // Copies the machine's phase when it changed; leaving connecting stops the acceptance watch.
  // Outside reconnecting, no restart is carried out again (restartRetry_ forgets the last one).
  void syncPhase();
  QCoro::Task<> runTicker(std::shared_ptr<TaskCancellation> cancellation);
  // One tick of the ticker: the machine's tick and its actions, then the restart retry.
  QCoro::Task<> tickOnce();

  // --- the action executor ---
  QCoro::Task<> sendConnectRequest(std::string deviceID, std::string accessCode);
  QCoro::Task<> connectFailurePath(ConnectFailure failure);
  QCoro::Task<> sendResume(std::string sessionID, std::string sessionToken);
  // Starts a task, stored nowhere and not awaited, that ticks the machine after that many seconds
  // (the tick sends the resume the service asked to wait for). Until then the resume is pending.
  void scheduleResume(std::int64_t afterSec);
  QCoro::Task<> runScheduledResume(std::int64_t afterSec);
  QCoro::Task<> sendRenew(std::string sessionID, std::string sessionToken);
  QCoro::Task<> startPeerConnection(bool offerer);
  // restartICE(relayOnly): the connection switches to relayed candidates when `relayOnly` asks
  // for it and a relay is among its ICE servers; without a relay the restart keeps every
  // candidate (a relay-only connection without one has none), while the machine keeps relayOnly
  // true: unlike a restart that switches whenever relay-only is asked, a switch that would leave
  // the connection without any candidate is not made. iceRestartStarted, the connection's
  // isRelayOnly and the log line report the policy really in force, and a signed
  // restart offer goes out (NegotiationBridge::restartICE). Every restart made while reconnecting,
  // whoever asked for it, is noted in restartRetry_ as the last one.
  //
  // On a controller a restart is also carried out again without the machine asking
  // (retryRestartIfDue, RestartRetryRule), while the phase is reconnecting and the session is
  // held, when the last restart brought no path up and either the other computer, seen gone
  // after that restart began (presence offline, a "peer_offline" answer, "peer_state" detached),
  // is back (presence online, "peer_state" attached), or 10 s have passed since that restart on
  // the coordinator's clock (checked at every tick) while its presence does not say offline. The
  // policy is the machine's relay-only preference at that moment. Why: the machine restarts once
  // per outage (and once more over relays when ICE fails) and never again, so a restart whose
  // offer was lost with a frozen computer's socket, answered "peer_offline", or made before a
  // relay answered again leaves the session to end although the other computer is back; an offer
  // made between the other computer's hello and its resume is answered "peer_offline" too, and
  // the 10 s bound brings the session back then (or "peer_state" attached, sooner).
  // How this departs from the machine's rules: restarts are no longer once per outage, and the
  // coordinator restarts without the machine asking (the machine is not told: its
  // iceRestartIssued, relay-only switch, outage deadline and failure grace are unchanged, so a
  // session whose other computer never returns ends exactly when it did). An "error" push is no
  // longer only the last error: "peer_offline" counts as the other computer seen gone (and every
  // error push is reported as serviceError); "peer_state", which was ignored, is read for its
  // attached flag. No retry while signalling is down or a resume is in flight or scheduled: the
  // machine's resume restarts by itself, and that restart counts as the last one.
  //
  // The policy of a restart carried out again is RestartRetryRule::policy: relays only as the
  // machine prefers, unless relays cannot help (the relay-only connection gathered no relayed
  // candidate, or brought no path within the bound of a restart made once the other computer was
  // back), then every candidate, relays included, until the outage is over; a session started
  // relay-only stays relay-only. Unlike the machine's own relay-only switch, which stays once made
  // (the machine's relayOnly is unchanged), a connection may so go back from relays only to every
  // candidate, so that a relay that cannot be reached never keeps the direct path shut.
  QCoro::Task<> restartICE(bool relayOnly);
  // What the restart rule reads of the session now.
  RestartRetryRule::Session restartSituation() const;
  // Carries the restart out again when the rule says it is due (at every tick, and at once after
  // a push that says the other computer is back).
  QCoro::Task<> retryRestartIfDue();
  void promptForAccessCode(const std::string &reason);
  // A controller's bye "timeout" before the host's description came reports the failure of the side
  // that kept it away (SilentSide), which may take a few seconds to find.
  QCoro::Task<> sendBye(std::string sessionID, std::string reason);
  void sendInputReset();
  void reissueWatches();
  void teardownPeerConnection();
  void clearStoredSession();
  // Applies a grant ("connect_ok" or "session_start"); false when the machine refused it.
  QCoro::Task<bool> beginSession(SessionGrantPayload grant, TolvaneCore::SessionRole as);
  // Publishes a failure that ends or prevents a session; the machine is not told.
  void reportEnded(const ConnectFailure &failure);
  // A host that cannot encode its screen ends the session it was just given with bye "error".
  QCoro::Task<> endSessionWithoutVideo();
  // Ends the session with bye "peer_auth_failed" because the peer did not prove who it is.
  QCoro::Task<> refusePeer(std::string reason) override;
  // Ends the session with bye "error" because its peer connection did not start; `reason` stays the
  // last error (a controller also reports it as the session's failure).
  void endSessionAfterFailedStart(std::string reason) override;
  QCoro::Task<> feedUserEnded(std::string reason) override;

  // --- signalling callbacks and pushes ---
  void signalingDidChangeState(const SignalingState &state) override;
  void signalingDidAuthenticate(const HelloOKPayload &hello) override;
  void signalingDidDisconnect(const std::optional<SignalingFailure> &error) override;
  void signalingDidReceive(const Envelope &frame) override;
  QCoro::Task<> feedSignalingAuthenticated(std::optional<std::string> activeSessionID);
  QCoro::Task<> feedSignalingLost();
  QCoro::Task<> handlePush(Envelope envelope);
  // "error": the last error, serviceError, and "peer_offline" as the other computer seen gone.
  void applyErrorPush(const WireError &error);

  // --- peer session callbacks, handed to the stages for the current peer only ---
  bool isCurrent(const PeerSession &session) const { return peer_ && peer_.get() == &session; }
  void didCreateLocalDescription(PeerSession &session, const std::string &type, const std::string &sdp,
                                 bool restart) override;
  void didGatherCandidate(PeerSession &session, const std::string &candidate, const std::optional<std::string> &sdpMid,
                          std::optional<int> sdpMLineIndex) override;
  void didChangeICEState(PeerSession &session, TolvaneCore::ICELinkState state) override;
  void didOpenDataChannel(PeerSession &session, const std::string &label) override;
  void didReceiveCtrl(PeerSession &session, const Envelope &envelope) override;
  void didReceiveMouseMove(PeerSession &session, const MouseMovePayload &payload) override;
  void didMeasureRoundTrip(PeerSession &session, double seconds) override;
  void didReceiveDisplayInfo(PeerSession &session, const DisplayInfoPayload &info) override;
  void peerSessionDidReceiveRemoteVideo(PeerSession &session) override;

  // --- handlers wired at construction ---
  void accessibilityChanged(bool granted);
  void sendOutboundInput(const OutboundInput &input);
  void sendClipboard(const ClipboardTextPayload &payload);
  void sendCursorShape(CursorShape shape);
  // The identity's Device ID as it is now (the clipboard's origin id).
  std::string identityDeviceID() const;
  void wireEventSink();
  // The identity store reports a new access code through the signalling client (held weakly: the
  // coordinator takes it back before it goes away).
  void wireIdentity();
  void unwireIdentity();

  // Published, in declaration order.
  TolvaneCore::SessionPhase phase_ = TolvaneCore::SessionPhase::idle();
  SignalingState signalingState_ = SignalingState::idle();
  PresenceState peerPresence_ = PresenceState::unknown;
  std::optional<double> lastRoundTrip_;
  std::optional<std::string> lastError_;
  TolvaneCore::ICELinkState iceState_ = TolvaneCore::ICELinkState::New;
  bool dataChannelsOpen_ = false;
  std::optional<DisplayInfoPayload> remoteDisplay_;
  CaptureState captureState_ = CaptureState::idle();
  std::optional<DisplayInfoPayload> localDisplay_;
  bool hasRemoteVideo_ = false;
  QualityWireMode qualityMode_ = QualityWireMode::automatic;
  bool needsAccessCode_ = false;
  bool canInjectInput_ = true;  // true until the event sink first reports
  qint64 injectedEventCount_ = 0;
  CursorShape remoteCursorShape_ = CursorShape::arrow;
  std::optional<ConsentRequest> consentRequest_;
  bool awaitingPeerAcceptance_ = false;

  // Stored state read by more than one stage.
  IdentityStore &identity_;
  FHConfig config_;
  TolvaneCore::SessionRole role_;
  CaptureSourceKind captureSourceKind_;
  TolvaneCore::SessionStateMachine machine_;
  std::unique_ptr<CoordinatorClock> clock_;
  std::unique_ptr<CoordinatorSignaling> signaling_;
  std::unique_ptr<PeerSessionFactory> peerSessions_;
  VideoCodecGap videoCodecGap_;
  PeerPointer peer_;
  std::unique_ptr<InputEventSink> eventSink_;
  RemoteInputSender input_;
  bool clipboardSyncEnabled_ = true;
  ClipboardSyncEngine clipboardEngine_;
  std::unique_ptr<ClipboardMonitor> clipboard_;
  std::shared_ptr<TaskCancellation> ticker_;
  std::optional<std::string> watchedPeer_;
  std::unique_ptr<SystemCursorObserver> cursorObserver_;
  std::optional<std::string> expectedPeerPublicKey_;
  // A verified description of the peer arrived in this session (on a controller: the host accepted).
  bool remoteDescriptionArrived_ = false;
  // This session has been live: a connection given up after that was lost, not never made.
  bool sessionWentLive_ = false;
  // The signalling link closed since this session was granted.
  bool signalingLostSinceGrant_ = false;
  SignalingPresenceSource presence_;
  // When a controller's restart is carried out again (see restartICE).
  RestartRetryRule restartRetry_;
  // Resumes the machine asked to send later (ScheduleResume, after a "rate_limited" refusal) whose
  // time has not come: the resume is pending though not in flight, so no restart is carried out
  // again meanwhile (the machine's exported state says only whether a resume is in flight, and the
  // resume restarts by itself once it succeeds).
  int resumesScheduled_ = 0;
  EventHandler onEvent_;
  AccessCodeHandler onAccessCodeRequired_;

  // The stages, built last and destroyed first.
  std::unique_ptr<AccessCodeExchangeDriver> exchange_;
  std::unique_ptr<ConsentGate> consent_;
  std::unique_ptr<NegotiationBridge> negotiation_;
  std::unique_ptr<MediaInputBridge> media_;
  std::unique_ptr<HostCaptureLifecycle> capture_;
};

}  // namespace farhand
