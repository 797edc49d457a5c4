#include "GalleryStates.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

#include "AppModelProbe.h"
#include "AppModelTestRig.h"
#include "CoordinatorTestRig.h"
#include "FarHand/Account/AccountSection.h"
#include "FarHand/Consent/ConsentOverlay.h"
#include "FarHand/Controller/ControllerView.h"
#include "FarHand/Entry/MainWindow.h"
#include "FarHand/Entry/ModelBinding.h"
#include "FarHand/Host/HostView.h"
#include "FarHand/Host/QualityPicker.h"
#include "FarHand/Root/RootView.h"
#include "FarHand/Root/ScreenFactory.h"
#include "FarHand/Session/GesturePalette.h"
#include "FarHand/Session/RemoteSessionView.h"
#include "FarHand/Tray/MenuBarContent.h"
#include "FarHand/Update/UpdateReadyBanner.h"
#include "FarHand/Update/UpdateViewSource.h"
#include "FarHandCore/Identity/KeychainError.h"
#include "FarHandCore/Identity/KeychainStatus.h"
#include "FarHandCore/Input/RemoteScreenSession.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Update/SealedBundle.h"
#include "ManualSessionClock.h"
#include "TolvaneCore/SessionGrantLike.h"
#include "TolvaneDesign/Tokens/TolvaneLayout.h"

namespace farhand::gallery {

using TolvaneDesign::TolvaneAppearance;
using TolvaneCore::SessionPhase;
using TolvaneCore::SessionRole;

namespace {

constexpr const char *developmentServer = "Using a development server: api.staging.example, 127.0.0.1:8443";

// ---- scenes ----

// A scene that owns its objects: the widget tree goes first, then what it reads, newest first.
class OwningScene final : public GalleryScene {
 public:
  ~OwningScene() override {
    top_.reset();
    settleScene();
    while (!keep_.empty()) keep_.pop_back();
    settleScene();
  }
  QWidget *widget() const override { return top_.get(); }

  template <typename T>
  T &keep(std::shared_ptr<T> object) {
    keep_.push_back(object);
    return *object;
  }
  void setWidget(std::unique_ptr<QWidget> top) { top_ = std::move(top); }

 private:
  std::vector<std::shared_ptr<void>> keep_;
  std::unique_ptr<QWidget> top_;
};

// Lets the animations that run on real time (the consent overlay's fade) reach their end, within
// two seconds; those of the session clock stay where that clock put them. An animation that never
// ends (a spinner's turn) is stopped at its start instead, so its image is the same on every run.
void finishAnimations(QWidget &top) {
  QElapsedTimer waited;
  waited.start();
  const auto endless = [](const QAbstractAnimation &animation) { return animation.loopCount() < 0; };
  const auto running = [&top, &endless] {
    for (const auto *animation : top.findChildren<QAbstractAnimation *>())
      if (animation->state() == QAbstractAnimation::Running && !endless(*animation)) return true;
    return false;
  };
  while (running() && waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  for (auto *animation : top.findChildren<QAbstractAnimation *>()) {
    if (!endless(*animation) || animation->state() == QAbstractAnimation::Stopped) continue;
    animation->pause();
    animation->setCurrentTime(0);
  }
  settleScene();
}

// Shows the top-level in the appearance at its size and lets it settle.
void present(QWidget &top, const GalleryOptions &options, std::optional<QSize> size) {
  top.setPalette(TolvaneDesign::tolvanePalette(options.appearance));
  if (size) top.resize(*size);
  top.show();
  if (!size) top.adjustSize();
  finishAnimations(top);
}

// ---- the session stage without a real session ----

class NoSession final : public RemoteScreenSession {
 public:
  SessionRole role() const override { return SessionRole::Controller; }
  std::optional<DisplayInfoPayload> remoteDisplay() const override { return std::nullopt; }
  CursorShape remoteCursorShape() const override { return CursorShape::arrow; }
  std::shared_ptr<RemoteVideoTrack> remoteVideoTrack() const override { return nullptr; }
  std::optional<std::string> sessionID() const override { return std::nullopt; }
  RemoteInputSender &inputSender() override { return sender; }
  RemoteInputSender sender;
};

struct SessionStage {
  // reconnectingPeerAway: reconnecting after the service said the other computer is not connected;
  // reconnectingWithoutVideo: reconnecting before any picture came (the waiting card gives way).
  enum class Moment { waiting, live, paletteOpen, reconnecting, reconnectingPeerAway, reconnectingWithoutVideo };
  Moment moment = Moment::waiting;
};

// ---- the window's screens from the gallery's values ----

struct WindowSpec {
  RootState root;
  // The host screen over the rig's model; absent for the other screens.
  std::function<void(testing::AppModelTestRig &)> beforeModel;
  std::function<void(testing::AppModelTestRig &, AppModel &)> afterModel;
  // The update banner's status on the host screen (the model's checker is off in the rig).
  std::optional<UpdateStatus> update;
  std::optional<FarHand::ControllerScreenState> controller;
  std::optional<SessionStage::Moment> session;
  // The other computer's label on the session stage.
  QString sessionLabel = QStringLiteral("Studio");
  // Diagnostics on the session stage: the host's display, a pointer position and the round trip.
  bool sessionDiagnostics = false;
  // A consent prompt over the window, and how long it has been shown.
  std::optional<double> consentShownFor;
};

class GalleryScreens final : public ScreenFactory {
 public:
  GalleryScreens(const WindowSpec &spec, AppModel *model, FarHand::testing::ManualSessionClock &clock,
                 NoSession &session)
      : spec_(spec), model_(model), clock_(clock), session_(session) {}

  QWidget *hostScreen(QWidget *parent) override {
    if (!model_) return new QWidget(parent);
    HostViewSlots hostSlots;
    hostSlots.accountSection = [](AppModel &model) -> QWidget * { return AccountSection::forModel(model); };
    const auto update = spec_.update;
    hostSlots.updateBanner = [update](AppModel &model) -> QWidget * {
      if (!update) return UpdateReadyBanner::forModel(model);
      UpdateViewSource source;
      source.status = [update] { return *update; };
      source.isEnabled = [] { return true; };
      source.sessionActive = [&model] { return model.sessionState().isActive(); };
      return new UpdateReadyBanner(source);
    };
    HostViewOptions options;
    options.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); };
    return new HostView(*model_, hostSlots, options, parent);
  }

  QWidget *controllerScreen(QWidget *parent) override {
    auto *view = new FarHand::ControllerView(FarHand::ControllerActions{}, parent);
    view->setState(spec_.controller.value_or(FarHand::ControllerScreenState{}));
    // The Quality card holds the application's one quality control, over the model's settings.
    if (model_) view->setQualityPicker(new QualityPicker(*model_->settings()));
    return view;
  }

  QWidget *remoteSessionScreen(QWidget *parent) override {
    FarHand::SessionStageActions actions;
    auto *view = new FarHand::RemoteSessionView(&session_, clock_, actions, parent);
    FarHand::SessionStageState state;
    state.otherComputerLabel = spec_.sessionLabel;
    state.lastRoundTripMs = 18;
    const auto moment = spec_.session.value_or(SessionStage::Moment::waiting);
    state.reconnecting = moment == SessionStage::Moment::reconnecting ||
                         moment == SessionStage::Moment::reconnectingPeerAway ||
                         moment == SessionStage::Moment::reconnectingWithoutVideo;
    state.peerAway = moment == SessionStage::Moment::reconnectingPeerAway;
    if (spec_.sessionDiagnostics) {
      // The longest status line there is: the largest display the host may announce, at a scale
      // written with a decimal; the pointer at the far corner and a slow round trip.
      state.diagnostics = true;
      state.remoteDisplay = DisplayInfoPayload{32'768, 32'768, 12.5};
      state.lastRoundTripMs = 9'999;
    }
    view->setState(state);
    if (moment != SessionStage::Moment::waiting && moment != SessionStage::Moment::reconnectingWithoutVideo)
      view->videoSizeChanged(QSizeF(1280, 720));
    if (spec_.sessionDiagnostics) {
      RemotePointerSample pointer;
      pointer.viewPoint = QPointF(400, 300);
      pointer.remotePixel = QPointF(32'767, 32'767);
      pointer.normalized = QPointF(1, 1);
      pointer.insideVideo = true;
      view->pointerSampled(pointer);
    }
    if (moment == SessionStage::Moment::paletteOpen) view->palette()->setExpanded(true);
    clock_.advance(0.5);
    return view;
  }

 private:
  WindowSpec spec_;
  AppModel *model_;
  FarHand::testing::ManualSessionClock &clock_;
  NoSession &session_;
};

class Grant final : public TolvaneCore::SessionGrantLike {
 public:
  std::string_view sessionId() const override { return "0123456789abcdef0123456789abcdef"; }
  std::string_view sessionToken() const override { return "token-1"; }
  std::string_view hostDeviceId() const override { return "123456789"; }
  std::string_view controllerDeviceId() const override { return "987654321"; }
};

// The coordinator's session live through its state machine alone (no peer connection).
void goLive(testing::AppModelTestRig &rig) {
  SessionCoordinatorProbe probe(*rig.coordinator().coordinator);
  auto &machine = probe.machine();
  const auto now = rig.clock->now();
  machine.sessionGranted(Grant(), now);
  machine.pakeSucceeded(now);
  machine.iceStateChanged(TolvaneCore::ICELinkState::Connected, now);
  probe.syncPhase();
}

void online(testing::AppModelTestRig &rig, AppModel &model) {
  rig.coordinator().signaling->authenticate();
  model.apply(coordinator_event::SignalingStateChanged{SignalingState::authenticated("123456789")});
}

ConsentRequest consentRequest() {
  ConsentRequest request;
  request.promptID = "gallery-prompt";
  request.controllerLabel = "Studio";
  request.controllerDeviceID = "987654321";
  request.presentedAt = galleryNow();
  request.expiresAt = galleryNow() + TolvaneCore::CoreSeconds(30.0);
  return request;
}

UpdateStatus readyUpdate(bool critical) {
  auto sealed = std::make_shared<const SealedBundle>("/nowhere/Tamberlowen.app", "2.4.0", *BuildNumber::parse("240"));
  return UpdateStatus::ready(StagedUpdate(sealed, critical));
}

std::unique_ptr<GalleryScene> buildWindow(const WindowSpec &spec, const GalleryOptions &options) {
  auto scene = std::make_unique<OwningScene>();
  auto &clock = scene->keep(std::make_shared<FarHand::testing::ManualSessionClock>());
  auto &session = scene->keep(std::make_shared<NoSession>());
  AppModel *model = nullptr;
  RootState root = spec.root;
  if (spec.beforeModel || spec.afterModel || root.role == AppRole::host) {
    auto &rig = scene->keep(std::make_shared<testing::AppModelTestRig>());
    rig.role = root.role;
    rig.unattendedAccess = true;
    // The same Device ID, access code and key on every run, so the images repeat.
    rig.fixedIdentity = true;
    if (spec.beforeModel) spec.beforeModel(rig);
    auto made = rig.makeModel();
    std::shared_ptr<AppModel> shared(made.release());
    model = &scene->keep(shared);
    testing::settle();
    if (spec.afterModel) spec.afterModel(rig, *model);
    testing::settle();
    const auto fromModel = ModelBinding::rootState(*model);
    root.identityError = root.identityError ? root.identityError : fromModel.identityError;
  }
  auto window = std::make_unique<MainWindow>();
  window->setPalette(TolvaneDesign::tolvanePalette(options.appearance));
  auto *rootView = new RootView(std::make_unique<GalleryScreens>(spec, model, clock, session), RootView::Actions{},
                                window->toolbarItem());
  window->setCentralWidget(rootView);
  rootView->show(root);
  if (spec.consentShownFor) {
    const auto at = galleryNow() + TolvaneCore::CoreSeconds(*spec.consentShownFor);
    auto *overlay = new ConsentOverlay([at] { return at; }, {}, window.get());
    overlay->show(consentRequest());
  }
  QWidget *top = window.get();
  scene->setWidget(std::move(window));
  present(*top, options, options.size);
  clock.advance(0.5);
  finishAnimations(*top);
  return scene;
}

GalleryState windowState(const char *name, WindowSpec spec) {
  return {QString::fromLatin1(name), GallerySurface::window,
          [spec](const GalleryOptions &options) { return buildWindow(spec, options); }};
}

// ---- the tray panel and the account card ----

GalleryState panelState(const char *name, MenuBarSnapshot snapshot, double consentShownFor = 0) {
  return {QString::fromLatin1(name), GallerySurface::trayPanel, [snapshot, consentShownFor](const GalleryOptions &options) {
            auto scene = std::make_unique<OwningScene>();
            MenuBarSource source;
            source.snapshot = [snapshot] { return snapshot; };
            const auto at = galleryNow() + TolvaneCore::CoreSeconds(consentShownFor);
            source.now = [at] { return at; };
            auto panel = std::make_unique<MenuBarContent>(source);
            QWidget *top = panel.get();
            scene->setWidget(std::move(panel));
            present(*top, options, std::nullopt);
            return std::unique_ptr<GalleryScene>(std::move(scene));
          }};
}

GalleryState cardState(const char *name, std::optional<AccountState> state) {
  return {QString::fromLatin1(name), GallerySurface::accountCard, [state](const GalleryOptions &options) {
            auto scene = std::make_unique<OwningScene>();
            AccountSectionSource source;
            source.state = [state] { return state; };
            auto card = std::make_unique<AccountSection>(source);
            QWidget *top = card.get();
            scene->setWidget(std::move(card));
            // The card's width in the host screen's column at the default window size.
            present(*top, options, QSize(TolvaneDesign::TolvaneLayout::windowWidth - 2 * 24, 10));
            top->resize(top->width(), top->heightForWidth(top->width()) > 0 ? top->heightForWidth(top->width())
                                                                            : top->sizeHint().height());
            settleScene();
            return std::unique_ptr<GalleryScene>(std::move(scene));
          }};
}

DeviceRecord desk() {
  DeviceRecord record;
  record.deviceId = "123456789";
  record.label = "Desk";
  return record;
}

MenuBarSnapshot panelBase(AppRole role) {
  MenuBarSnapshot snapshot;
  snapshot.role = role;
  snapshot.hostStatus = ConnectionStatus::online;
  snapshot.hasCoordinator = true;
  snapshot.signalingAuthenticated = true;
  snapshot.formattedDeviceID = QStringLiteral("123 456 789");
  snapshot.account = AccountState::linked("tester@example.com", desk());
  return snapshot;
}

FarHand::ControllerScreenState controllerReady() {
  FarHand::ControllerScreenState state;
  state.signalingReady = true;
  state.ownDetailLines = {QStringLiteral("Device ID 123 456 789")};
  return state;
}

QString keyringSentence(const KeychainError &error) { return QString::fromUtf8(error.what()); }

std::vector<GalleryState> makeStates() {
  std::vector<GalleryState> states;
  const auto host = [](std::function<void(testing::AppModelTestRig &, AppModel &)> after) {
    WindowSpec spec;
    spec.root.role = AppRole::host;
    spec.afterModel = std::move(after);
    return spec;
  };

  // The host screen.
  states.push_back(windowState("host-online", host(online)));
  states.push_back(windowState("host-offline", host([](testing::AppModelTestRig &, AppModel &model) {
                                 model.apply(coordinator_event::SignalingStateChanged{SignalingState::waitingToRetry(2)});
                               })));
  states.push_back(windowState("host-in-session", host([](testing::AppModelTestRig &rig, AppModel &model) {
                                 online(rig, model);
                                 goLive(rig);
                               })));
  {
    auto spec = host(online);
    spec.update = readyUpdate(false);
    states.push_back(windowState("host-update-ready", spec));
  }
  {
    auto spec = host([](testing::AppModelTestRig &rig, AppModel &model) {
      online(rig, model);
      goLive(rig);
    });
    spec.update = readyUpdate(true);
    states.push_back(windowState("host-update-critical-in-session", spec));
  }
  {
    auto spec = host(online);
    spec.update = UpdateStatus::needsReinstall();
    states.push_back(windowState("host-update-reinstall", spec));
  }
  {
    auto spec = host(online);
    spec.beforeModel = [](testing::AppModelTestRig &rig) { *rig.permissionAnswers = {false, false}; };
    states.push_back(windowState("host-permissions-missing", spec));
  }
  {
    // No H.264 encoder in this computer's GStreamer: every session would end at once.
    auto spec = host(online);
    spec.beforeModel = [](testing::AppModelTestRig &rig) {
      rig.connections.missing = {VideoCodecGap(PeerMediaRole::sendScreen, {{"x264enc", "gstreamer1.0-plugins-ugly"}})};
    };
    states.push_back(windowState("host-video-codec-missing", spec));
  }
  {
    // Two of the sender's packages missing, with unattended access off: the longest reachable
    // sentence, over every note of the hero.
    auto spec = host(online);
    spec.beforeModel = [](testing::AppModelTestRig &rig) {
      rig.unattendedAccess = false;
      rig.connections.missing = {VideoCodecGap(PeerMediaRole::sendScreen, {{"x264enc", "gstreamer1.0-plugins-ugly"},
                                                                           {"rtph264pay", "gstreamer1.0-plugins-good"}})};
    };
    states.push_back(windowState("host-video-codec-packages-missing", spec));
  }
  states.push_back(windowState("host-input-blocked", host([](testing::AppModelTestRig &rig, AppModel &model) {
                                 online(rig, model);
                                 goLive(rig);
                                 SessionCoordinatorProbe(*rig.coordinator().coordinator).setCanInjectInput(false);
                               })));
  // A refresh fails where the new code is stored (the service is told afterwards, and its failure is
  // a note of its own): the computer stays online with the code it had.
  states.push_back(windowState("host-access-code-refresh-failed", host([](testing::AppModelTestRig &rig, AppModel &model) {
                                 online(rig, model);
                                 AppModelProbe(model).setAccessCodeRefreshError(
                                     keyringSentence(KeychainError::status(KeychainStatus::locked)));
                               })));
  {
    auto spec = host(online);
    spec.root.developmentServerBanner = QString::fromLatin1(developmentServer);
    states.push_back(windowState("host-development-server", spec));
  }

  // The consent overlay over the host screen: before and after Allow is enabled.
  {
    auto spec = host(online);
    spec.consentShownFor = 0.5;
    states.push_back(windowState("consent-overlay-allow-waiting", spec));
    spec.consentShownFor = 3.0;
    states.push_back(windowState("consent-overlay-allow-enabled", spec));
  }

  // The controller screen.
  const auto controller = [](FarHand::ControllerScreenState state) {
    WindowSpec spec;
    spec.root.role = AppRole::controller;
    spec.controller = std::move(state);
    // A model of the controller's role, for the settings the Quality card shows.
    spec.afterModel = [](testing::AppModelTestRig &, AppModel &) {};
    return spec;
  };
  states.push_back(windowState("controller-ready", controller(controllerReady())));
  {
    auto state = controllerReady();
    state.isConnecting = true;
    state.sessionSummary = QStringLiteral("Connecting\u2026");
    states.push_back(windowState("controller-connecting", controller(state)));
    state.awaitingPeerAcceptance = true;
    state.sessionActive = false;
    states.push_back(windowState("controller-awaiting-acceptance", controller(state)));
  }
  {
    auto state = controllerReady();
    state.connectError = QString::fromStdString(ConnectFailureSentences::sentence(ConnectFailure::notConnectedToServer()));
    states.push_back(windowState("controller-error", controller(state)));
    // A code the host did not accept: a sentence of two lines at the minimum width.
    state.connectError = QString::fromStdString(ConnectFailureSentences::sentence(ConnectFailure::authFailed()));
    states.push_back(windowState("controller-code-not-accepted", controller(state)));
  }
  {
    // A session that never went live, and one the other computer ended.
    auto state = controllerReady();
    state.connectError = QString::fromUtf8(AppModel::noAnswerBeforeLiveSentence);
    states.push_back(windowState("controller-no-answer", controller(state)));
    // The longest of the sentences that name this computer's side of a failed access-code check.
    state.connectError = QString::fromUtf8(ConnectFailureSentences::exchangeStepFailedSentence);
    states.push_back(windowState("controller-check-failed-here", controller(state)));
    // The check timed out after this computer's connection to the service closed, or while the
    // service answered nothing.
    state.connectError = QString::fromUtf8(ConnectFailureSentences::linkLostSentence);
    states.push_back(windowState("controller-connection-lost-during-check", controller(state)));
    state.connectError = QString::fromUtf8(ConnectFailureSentences::serviceNoAnswerSentence);
    states.push_back(windowState("controller-service-silent", controller(state)));
    state = controllerReady();
    state.sessionEndNote = QString::fromUtf8(AppModel::peerEndedSentence);
    states.push_back(windowState("controller-ended-by-other-computer", controller(state)));
  }
  {
    // Reconnecting after the service said the other computer is not connected.
    auto state = controllerReady();
    state.sessionActive = true;
    state.sessionSummary = QStringLiteral("Connected");
    state.reconnecting = true;
    state.peerAway = true;
    states.push_back(windowState("controller-reconnecting-peer-away", controller(state)));
  }
  {
    auto state = controllerReady();
    state.hostKeyMismatch = QStringLiteral(
        "The computer at 123 456 789 presented a different key than last time. Connect only if you know why it "
        "changed.");
    states.push_back(windowState("controller-host-key-changed", controller(state)));
  }
  {
    auto state = controllerReady();
    state.hasSavedPeer = true;
    state.savedPeerDeviceID = QStringLiteral("123456789");
    state.savedPeerLabel = QStringLiteral("Studio");
    state.rememberPeerCode = true;
    state.savedPeerPresence = PresenceState::online;
    state.savedPeerPresenceExplanation = QStringLiteral("Online");
    states.push_back(windowState("controller-saved-device", controller(state)));
    auto banner = controller(state);
    banner.root.developmentServerBanner = QString::fromLatin1(developmentServer);
    states.push_back(windowState("controller-development-server", banner));
  }

  // The session stage.
  const auto session = [](SessionStage::Moment moment) {
    WindowSpec spec;
    spec.root.role = AppRole::controller;
    spec.root.showsRemoteScreen = true;
    spec.session = moment;
    return spec;
  };
  states.push_back(windowState("session-waiting-for-video", session(SessionStage::Moment::waiting)));
  states.push_back(windowState("session-live-with-toolbar", session(SessionStage::Moment::live)));
  states.push_back(windowState("session-palette-open", session(SessionStage::Moment::paletteOpen)));
  states.push_back(windowState("session-reconnecting", session(SessionStage::Moment::reconnecting)));
  states.push_back(
      windowState("session-reconnecting-peer-away", session(SessionStage::Moment::reconnectingPeerAway)));
  states.push_back(
      windowState("session-reconnecting-without-video", session(SessionStage::Moment::reconnectingWithoutVideo)));
  {
    // A label of 30 characters: the toolbar shortens it rather than growing past the window.
    auto spec = session(SessionStage::Moment::live);
    spec.sessionLabel = QString::fromLatin1(longSessionLabel);
    states.push_back(windowState("session-long-name", spec));
    // With diagnostics on as well: the longest status line and both diagnostic items.
    spec.sessionDiagnostics = true;
    states.push_back(windowState("session-long-name-diagnostics", spec));
  }

  // The identity failure screen: resettable, not resettable, and each keyring sentence.
  const auto identity = [](QString sentence, bool resettable) {
    WindowSpec spec;
    spec.root.identityError = std::move(sentence);
    spec.root.identityErrorIsResettable = resettable;
    return spec;
  };
  {
    // Opening the identity, which may wait for the keyring's prompt.
    WindowSpec spec;
    spec.root.identityOpening = true;
    states.push_back(windowState("identity-opening", spec));
  }
  states.push_back(windowState(
      "identity-failure-resettable",
      identity(QStringLiteral("The identity file at /home/user/.local/share/Tamberlowen/identity.json is damaged."), true)));
  states.push_back(windowState("identity-failure-not-resettable",
                               identity(QStringLiteral("The identity could not be read."), false)));
  states.push_back(windowState("identity-failure-keyring-locked",
                               identity(keyringSentence(KeychainError::status(KeychainStatus::locked)), false)));
  states.push_back(windowState("identity-failure-keyring-unreachable",
                               identity(keyringSentence(KeychainError::status(KeychainStatus::unreachable)), false)));
  states.push_back(windowState("identity-failure-keyring-item-missing",
                               identity(keyringSentence(KeychainError::status(KeychainStatus::itemNotFound)), false)));
  states.push_back(windowState("identity-failure-keyring-unsigned-build",
                               identity(keyringSentence(KeychainError::unsignedBuild()), false)));
  states.push_back(windowState("identity-failure-keyring-refused-weaker-storage",
                               identity(keyringSentence(KeychainError::downgradeRefused()), false)));
  states.push_back(windowState("identity-failure-keyring-read-back-mismatch",
                               identity(keyringSentence(KeychainError::readBackMismatch()), false)));

  // The tray panel: each role, in a session, and with a consent prompt.
  states.push_back(panelState("tray-panel-host", panelBase(AppRole::host)));
  {
    auto snapshot = panelBase(AppRole::controller);
    snapshot.account = AccountState::unlinked();
    states.push_back(panelState("tray-panel-controller", snapshot));
  }
  {
    auto snapshot = panelBase(AppRole::host);
    snapshot.hostStatus = ConnectionStatus::sessionActive;
    snapshot.sessionActive = true;
    states.push_back(panelState("tray-panel-host-in-session", snapshot));
    snapshot.account = AccountState::linking();
    snapshot.consentRequest = consentRequest();
    states.push_back(panelState("tray-panel-consent", snapshot, 3.0));
  }

  {
    // Without an identity: still opening it, then its failure.
    auto snapshot = panelBase(AppRole::host);
    snapshot.hostStatus = ConnectionStatus::connecting;
    snapshot.hasCoordinator = false;
    snapshot.signalingAuthenticated = false;
    snapshot.formattedDeviceID.reset();
    snapshot.account.reset();
    snapshot.identityOpening = true;
    states.push_back(panelState("tray-panel-identity-opening", snapshot));
    snapshot.hostStatus = ConnectionStatus::offline;
    snapshot.identityOpening = false;
    snapshot.identityFailed = true;
    states.push_back(panelState("tray-panel-identity-failure", snapshot));
  }

  // The account card: each state.
  states.push_back(cardState("account-card-signed-out", AccountState::unlinked()));
  states.push_back(cardState("account-card-linking", AccountState::linking()));
  states.push_back(cardState("account-card-signed-in", AccountState::linked("tester@example.com", desk())));
  states.push_back(cardState(
      "account-card-error",
      AccountState::error("Could not reach Tamberlowen to link this computer. Check the network connection and try "
                          "again; nothing was changed.")));
  return states;
}

}  // namespace

QString GalleryOptions::suffix(GallerySurface surface) const {
  const QString look = appearance == TolvaneAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
  if (surface != GallerySurface::window) return look;
  return QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(look);
}

const std::vector<GalleryState> &galleryStates() {
  static const std::vector<GalleryState> states = makeStates();
  return states;
}

std::vector<QSize> galleryWindowSizes() {
  using TolvaneDesign::TolvaneLayout;
  return {QSize(TolvaneLayout::windowWidth, TolvaneLayout::windowHeight),
          QSize(TolvaneLayout::minWindowWidth, TolvaneLayout::minWindowHeight)};
}

std::vector<GalleryOptions> optionsFor(const GalleryState &state) {
  std::vector<GalleryOptions> all;
  for (const auto appearance : {TolvaneAppearance::light, TolvaneAppearance::dark}) {
    if (state.surface != GallerySurface::window) {
      all.push_back({QSize(), appearance});
      continue;
    }
    for (const QSize &size : galleryWindowSizes()) all.push_back({size, appearance});
  }
  return all;
}

TolvaneCore::CoreDate galleryNow() { return TolvaneCore::CoreDate{TolvaneCore::CoreSeconds(1'800'000'000.0)}; }

void settleScene() {
  for (int pass = 0; pass < 5; ++pass) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace farhand::gallery
