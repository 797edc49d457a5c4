// One session coordinator over scripted parts, for unit tests of the coordinator and its stages:
// a real identity in a temporary folder (in-memory key and secret stores), the scripted signalling
// service, the manual clock, fake peer connections under real PeerSessions, a recording event
// sink, a fake pasteboard and a fake cursor source. Every event is recorded in `events`.
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "FakeCoordinatorSignaling.h"
#include "FakePasteboard.h"
#include "FakePeerConnection.h"
#include "FakeSystemCursorSource.h"
#include "FarHandCore/Config/WrittenURL.h"
#include "FarHandCore/Host/HostCaptureLifecycle.h"
#include "FarHandCore/Identity/IdentityFileStore.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Identity/InMemoryDeviceKeyStore.h"
#include "FarHandCore/Identity/InMemorySecretStore.h"
#include "FarHandCore/Input/RecordingEventSink.h"
#include "FarHandCore/Signaling/AccessCodeExchangeDriver.h"
#include "FarHandCore/Signaling/ConnectionPeerSessionFactory.h"
#include "FarHandCore/Signaling/ConsentGate.h"
#include "FarHandCore/Signaling/MediaInputBridge.h"
#include "FarHandCore/Signaling/NegotiationBridge.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "ManualCoordinatorClock.h"
#include "QtTestLoop.h"

namespace farhand {

// Reaches the coordinator's private state for tests (a friend of SessionCoordinator).
class SessionCoordinatorProbe {
 public:
  explicit SessionCoordinatorProbe(SessionCoordinator &coordinator) : c(coordinator) {}
  SessionCoordinator &c;

  TolvaneCore::SessionStateMachine &machine() { return c.machine_; }
  bool &pakeComplete() { return c.exchange_->pakeComplete_; }
  bool &pakeRequired() { return c.exchange_->pakeRequired_; }
  std::optional<std::string> &pakeControllerPubkey() { return c.exchange_->pakeControllerPubkey_; }
  std::optional<ICEPathStatistics> &lastICEPath() { return c.capture_->lastICEPath_; }
  std::optional<SDPPayload> &heldRemoteSDP() { return c.consent_->heldRemoteSDP_; }
  std::vector<ICEPayload> &heldCandidates() { return c.consent_->heldCandidates_; }
  bool &negotiating() { return c.negotiation_->negotiating_; }
  InputInjector &injector() { return c.media_->injector_; }
  ClipboardSyncEngine &clipboardEngine() { return c.clipboardEngine_; }
  bool hasTicker() const { return c.ticker_ != nullptr; }

  void setHasRemoteVideo(bool value) { c.setHasRemoteVideo(value); }
  void setDataChannelsOpen(bool value) { c.setDataChannelsOpen(value); }
  void setIceState(TolvaneCore::ICELinkState value) { c.setIceState(value); }
  void setRemoteDisplay(std::optional<DisplayInfoPayload> value) { c.setRemoteDisplay(std::move(value)); }
  void setRemoteCursorShape(CursorShape value) { c.setRemoteCursorShape(value); }
  void setCanInjectInput(bool value) { c.setCanInjectInput(value); }
  void setNeedsAccessCode(bool value) { c.setNeedsAccessCode(value); }
  void setLastError(std::optional<std::string> value) { c.setLastError(std::move(value)); }
  void setCaptureState(CaptureState value) { c.setCaptureState(std::move(value)); }
  void setAwaitingPeerAcceptance(bool value) { c.setAwaitingPeerAcceptance(value); }
  // Creates and starts the session's peer connection as the negotiation stage does.
  void startPeer(bool offerer);
  void syncPhase() { c.syncPhase(); }
  // One tick of the ticker: the machine's tick, its actions, then the restart retry.
  QCoro::Task<> tick() { return c.tickOnce(); }
  const RestartRetryRule &restartRetry() const { return c.restartRetry_; }
  QCoro::Task<> performActions(std::vector<TolvaneCore::SessionAction> actions) {
    return c.performActions(std::move(actions));
  }
  QCoro::Task<bool> beginSession(SessionGrantPayload grant, TolvaneCore::SessionRole as) {
    return c.beginSession(std::move(grant), as);
  }
  QCoro::Task<> refusePeer(std::string reason) { return c.refusePeer(std::move(reason)); }
  SessionCoordinator::RelayReport hostRelayReport() const { return c.hostRelayReport(); }
  // Makes `exchange` (completed) the session's access-code exchange.
  void completeExchange(TolvaneCore::PakeExchange exchange) {
    c.exchange_->pakeExchange_ = std::make_unique<TolvaneCore::PakeExchange>(std::move(exchange));
    c.exchange_->pakeComplete_ = true;
  }
  HostCaptureLifecycle &capture() { return *c.capture_; }
  NegotiationBridge &negotiation() { return *c.negotiation_; }
  ConsentGate &consent() { return *c.consent_; }
  MediaInputBridge &media() { return *c.media_; }
};

namespace testing {

class CoordinatorTestRig {
 public:
  static constexpr const char *hostDeviceID = "123456789";
  static constexpr const char *controllerDeviceID = "987654321";

  // A configuration naming an unused loopback service (nothing connects: the service is scripted).
  static FHConfig testConfig(double renewInterval = 300, bool forceTURNRelay = false) {
    using Seconds = FHConfig::Seconds;
    return FHConfig(*WrittenURL::parse(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test"), Seconds(20),
                    Seconds(15), Seconds(15), Seconds(renewInterval), Seconds(0.5), Seconds(15), Seconds(3),
                    Seconds(45), forceTURNRelay);
  }

  // `adjust` may replace seams before the coordinator is built (a host's frame sources, for one).
  explicit CoordinatorTestRig(TolvaneCore::SessionRole role, FHConfig config = testConfig(),
                              CaptureSourceKind captureSource = CaptureSourceKind::synthetic,
                              const std::function<void(CoordinatorSeams &)> &adjust = {}) {
    testApplication();
    identity = std::make_unique<IdentityStore>(IdentityFileStore(folder.path().toStdString()), deviceKeys,
                                               SecretStore(secretBlobs), true);
    auto fakeSignaling = std::make_unique<FakeCoordinatorSignaling>();
    auto manualClock = std::make_unique<ManualCoordinatorClock>();
    auto recordingSink = std::make_unique<RecordingEventSink>();
    auto fakeCursor = std::make_unique<platform::FakeSystemCursorSource>();
    signaling = fakeSignaling.get();
    clock = manualClock.get();
    sink = recordingSink.get();
    cursor = fakeCursor.get();
    CoordinatorSeams seams;
    seams.signaling = std::move(fakeSignaling);
    seams.clock = std::move(manualClock);
    seams.eventSink = std::move(recordingSink);
    seams.peerSessions = std::make_unique<ConnectionPeerSessionFactory>(connections);
    seams.displayTarget = InputDisplayTarget{{0, 0, 1920, 1080}};
    seams.cursorSource = std::move(fakeCursor);
    seams.pasteboard = &pasteboard;
    // The process's registry: the tests fill it as the application's model fills its own.
    seams.clipboardSecrets = &ClipboardSecrets::shared();
    if (adjust) adjust(seams);
    coordinator =
        std::make_unique<SessionCoordinator>(*identity, role, std::move(config), captureSource, std::move(seams));
    coordinator->setOnEvent([this](const CoordinatorEvent &event) { events.push_back(event); });
  }

  ~CoordinatorTestRig() {
    coordinator.reset();
    settle();
  }

  SessionCoordinatorProbe probe() { return SessionCoordinatorProbe(*coordinator); }

  // The names of the recorded events, in order.
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto &event : events)
      names.emplace_back(eventName(event));
    return names;
  }
  template <typename Event>
  std::vector<Event> eventsOf() const {
    std::vector<Event> found;
    for (const auto &event : events)
      if (const auto *match = std::get_if<Event>(&event)) found.push_back(*match);
    return found;
  }

  // A grant as the service gives it for a session between the two Device IDs.
  static SessionGrantPayload grant(std::string sessionID = std::string(32, 'a')) {
    SessionGrantPayload grant;
    grant.sessionId = std::move(sessionID);
    grant.sessionToken = "token-1";
    grant.expiresAt = 0;
    grant.ttlSec = 600;
    grant.hostDeviceId = hostDeviceID;
    grant.controllerDeviceId = controllerDeviceID;
    return grant;
  }

  QTemporaryDir folder;
  InMemoryDeviceKeyStore deviceKeys;
  std::shared_ptr<InMemorySecretStore> secretBlobs = std::make_shared<InMemorySecretStore>();
  std::unique_ptr<IdentityStore> identity;
  platform::FakePeerConnectionFactory connections;
  platform::FakePasteboard pasteboard;
  FakeCoordinatorSignaling *signaling = nullptr;
  ManualCoordinatorClock *clock = nullptr;
  RecordingEventSink *sink = nullptr;
  platform::FakeSystemCursorSource *cursor = nullptr;
  std::unique_ptr<SessionCoordinator> coordinator;
  std::vector<CoordinatorEvent> events;
};

}  // namespace testing

inline void SessionCoordinatorProbe::startPeer(bool offerer) {
  const auto mediaRole =
      c.role_ == TolvaneCore::SessionRole::Host ? PeerMediaRole::sendScreen : PeerMediaRole::receiveScreen;
  auto session = c.peerSessions_->makePeerSession({}, offerer, mediaRole, false);
  session->setDelegate(&c);
  (void)session->start();  // a fake connection starts; tests read its calls
  c.peer_.reset(session.release());
}

}  // namespace farhand
