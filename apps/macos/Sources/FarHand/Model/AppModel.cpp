// Construction, the start steps, the rebuilds and the observation wiring of AppModel; keyboard
// capture and the stay-awake state. Coordinator events and the user's operations are in
// AppModelSession.cpp, the trust records in AppModelTrust.cpp, the real dependencies in
// AppModelDefaults.cpp.
#include "FarHand/Model/AppModel.h"

#include <QGuiApplication>
#include <QMetaMethod>
#include <QThread>

#include "FarHand/Entry/URLCallbackBus.h"
#include "FarHandCore/Config/DevelopmentHooks.h"
#include "FarHandCore/Host/DesktopBackend.h"
#include "FarHandCore/Identity/DeviceID.h"
#include "FarHandCore/Identity/IdentityFileError.h"
#include "FarHandCore/Input/ClipboardSecrets.h"
#include "FarHandCore/Input/KeyboardCaptureTap.h"
#include "FarHandCore/Power/StayAwake.h"
#include "FarHandCore/Signaling/ConsentNotifying.h"
#include "FarHandCore/Signaling/CoordinatorClock.h"
#include "FarHandCore/Threading/MainThreadCheck.h"

namespace farhand {

namespace {

// Fills every empty field with the default one.
AppModelDependencies completed(AppModelDependencies given) {
  const auto fill = [](auto &field, auto &&fallback) {
    if (!field) field = std::move(fallback);
  };
  auto defaults = AppModel::defaultDependencies();
  fill(given.identityFileExists, defaults.identityFileExists);
  fill(given.openIdentity, defaults.openIdentity);
  fill(given.resetIdentity, defaults.resetIdentity);
  fill(given.makeKeyboardCapture, defaults.makeKeyboardCapture);
  fill(given.makeLaunchAtLogin, defaults.makeLaunchAtLogin);
  fill(given.makeUpdateChecker, defaults.makeUpdateChecker);
  fill(given.makeStayAwake, defaults.makeStayAwake);
  fill(given.makeConsentNotifier, defaults.makeConsentNotifier);
  fill(given.makeOfflinePresence, defaults.makeOfflinePresence);
  fill(given.developmentServerBanner, defaults.developmentServerBanner);
  fill(given.makeSettings, defaults.makeSettings);
  fill(given.makeDesktopBackend, defaults.makeDesktopBackend);
  fill(given.makePermissions, defaults.makePermissions);
  fill(given.makeAccountLinker, defaults.makeAccountLinker);
  fill(given.makeCoordinator, defaults.makeCoordinator);
  fill(given.openInBrowser, defaults.openInBrowser);
  fill(given.clock, defaults.clock);
  fill(given.systemLog, defaults.systemLog);
  fill(given.urlBus, defaults.urlBus);
  fill(given.clipboardSecrets, defaults.clipboardSecrets);
  fill(given.pasteboard, defaults.pasteboard);
  return given;
}

TolvaneCore::SessionRole sessionRole(AppRole role) {
  return role == AppRole::host ? TolvaneCore::SessionRole::Host : TolvaneCore::SessionRole::Controller;
}

// Restores the account, then keeps its token fresh; nothing once the linker is gone.
QCoro::Task<> restoreThenRefresh(QPointer<AccountLinker> linker) {
  if (!linker) co_return;
  co_await linker->restore();
  if (!linker) co_return;
  linker->startRefreshing();
}

}  // namespace

AppModel::AppModel(AppModelDependencies dependencies, QObject *parent)
    : QObject(parent), dependencies_(completed(std::move(dependencies))) {
  MainThreadCheck::require();
  // 1. Published fields (their initial values are in the declarations) and this computer's presence.
  selfPresence_ = std::make_unique<SelfPresence>();
  // 2. The keyboard tap, uninstalled; the application counts as active until told otherwise.
  keyboardCapture_ = dependencies_.makeKeyboardCapture();
  appIsActive_ = true;
  // 3. Launch at login reads its status at once.
  launchAtLogin_ = dependencies_.makeLaunchAtLogin();
  // 4. The update checker, not started yet.
  updates_ = dependencies_.makeUpdateChecker();
  // 5. Power, the consent notification, the saved peer's presence while no coordinator exists.
  stayAwake_ = dependencies_.makeStayAwake();
  stayAwake_->setKeepsSystemAwakeChanged([this] { followStayAwake(); });
  consentNotifier_ = dependencies_.makeConsentNotifier();
  offlinePresence_ = dependencies_.makeOfflinePresence();
  // 6. The development-server banner.
  developmentServerBanner_ = dependencies_.developmentServerBanner();
  // 7.–9. Settings (knowing whether this is an existing installation), the desktop the host
  // shares and permissions.
  const bool isExistingInstall = dependencies_.identityFileExists();
  settings_ = dependencies_.makeSettings(isExistingInstall);
  desktop_ = dependencies_.makeDesktopBackend(*settings_);
  permissions_ = dependencies_.makePermissions();
  // 10.–12. The identity, then the account and the coordinator once it has opened (at once
  // without runKeyringWork); meanwhile the model already follows its components.
  loadIdentity();
  if (identityOpening_) rewireObservation();
  configureKeyboardCapture();
  applyStayAwake();
  // 13.–14. The update checker's two questions, then it starts, last of all.
  startUpdates();
  updates_->start();
}

void AppModel::startUpdates() {
  MainThreadCheck::require();
  const auto alive = alive_.token();
  updates_->installContext = [this, alive]() -> std::optional<UpdateInstallContext> {
    if (!alive || !settings_) return std::nullopt;
    UpdateInstallContext context;
    context.role = settings_->role();
    if (coordinator_) context.phase = coordinator_->phase();
    return context;
  };
  updates_->installsAutomatically = [this, alive] {
    return alive && settings_ && settings_->installUpdatesAutomatically();
  };
}

AppModel::~AppModel() {
  MainThreadCheck::require();
  alive_.end();
  // The checker asks the model its two questions: it goes before what they read.
  updates_.reset();
  QObject::disconnect(applicationStateConnection_);
  for (const auto &subscription : subscriptions_)
    QObject::disconnect(subscription);
  subscriptions_.clear();
  if (keyboardCapture_) {
    keyboardCapture_->onKey = nullptr;
    keyboardCapture_->onEscapeHatch = nullptr;
    keyboardCapture_->onProblem = nullptr;
  }
  dependencies_.urlBus->clearHandler();
  if (stayAwake_) stayAwake_->setKeepsSystemAwakeChanged(nullptr);
  // What holds the identity goes first; nothing is stopped and no one is told.
  if (coordinator_) {
    coordinator_->setOnEvent(nullptr);
    coordinator_->setOnAccessCodeRequired(nullptr);
  }
  delete coordinator_.release();
  delete account_.release();
  delete identity_.release();
}

SignalingPresenceSource *AppModel::presenceSource() const {
  return coordinator_ ? &coordinator_->presence() : offlinePresence_.get();
}

// ---- published setters: an equal value changes nothing; otherwise assign, the field's signal,
// then changed() from the event loop ----

void AppModel::scheduleChanged() {
  if (changePending_) return;
  changePending_ = true;
  // A same-thread deferral (main thread, on the model whose flag it clears): every change made
  // before the event loop runs again folds into one changed().
  QMetaObject::invokeMethod(
      this,
      [this] {
        changePending_ = false;
        emit changed();
      },
      Qt::QueuedConnection);
}

template <typename Value>
bool AppModel::assign(Value &field, Value value, void (AppModel::*fieldChanged)()) {
  if (field == value) return false;
  field = std::move(value);
  emit(this->*fieldChanged)();
  scheduleChanged();
  return true;
}

void AppModel::setIdentityError(std::optional<QString> value) {
  assign(identityError_, std::move(value), &AppModel::identityErrorChanged);
}
void AppModel::setIdentityErrorIsResettable(bool value) {
  assign(identityErrorIsResettable_, std::move(value), &AppModel::identityErrorIsResettableChanged);
}
void AppModel::setIdentityOpening(bool value) {
  assign(identityOpening_, std::move(value), &AppModel::identityOpeningChanged);
}
void AppModel::setSessionState(SessionState value) {
  assign(sessionState_, std::move(value), &AppModel::sessionStateChanged);
}
void AppModel::setConnectError(std::optional<QString> value) {
  assign(connectError_, std::move(value), &AppModel::connectErrorChanged);
}
void AppModel::setSessionEndNote(std::optional<QString> value) {
  assign(sessionEndNote_, std::move(value), &AppModel::sessionEndNoteChanged);
}
void AppModel::setAccessCodeRefreshError(std::optional<QString> value) {
  assign(accessCodeRefreshError_, std::move(value), &AppModel::accessCodeRefreshErrorChanged);
}
void AppModel::setIsConnecting(bool value) { assign(isConnecting_, std::move(value), &AppModel::isConnectingChanged); }
void AppModel::setSignalingReady(bool value) {
  assign(signalingReady_, std::move(value), &AppModel::signalingReadyChanged);
}
void AppModel::setLastRoundTripMs(std::optional<qint64> value) {
  assign(lastRoundTripMs_, std::move(value), &AppModel::lastRoundTripMsChanged);
}
void AppModel::setTrustedControllers(std::vector<TrustedControllerEntry> value) {
  assign(trustedControllers_, std::move(value), &AppModel::trustedControllersChanged);
}
void AppModel::setKeyboardCaptureProblem(std::optional<QString> value) {
  assign(keyboardCaptureProblem_, std::move(value), &AppModel::keyboardCaptureProblemChanged);
}
void AppModel::setKeyboardCaptureActive(bool value) {
  assign(keyboardCaptureActive_, std::move(value), &AppModel::keyboardCaptureActiveChanged);
}

void AppModel::setCaptureKeyboard(bool on) {
  MainThreadCheck::require();
  assign(captureKeyboard_, on, &AppModel::captureKeyboardChanged);
  // Every assignment, equal or not, applies keyboard capture.
  applyKeyboardCapture();
}

// ---- the start steps ----

void AppModel::releaseCoordinator() {
  if (!coordinator_) return;
  SessionCoordinator *old = coordinator_.get();
  // Its late events and changes reach nothing: the callbacks are cleared and every connection to
  // the model is cut before it stops.
  old->setOnEvent(nullptr);
  old->setOnAccessCodeRequired(nullptr);
  QObject::disconnect(old, nullptr, this, nullptr);
  QObject::disconnect(&old->presence(), nullptr, this, nullptr);
  old->stop();
  coordinator_.reset();
  phaseReconnecting_ = false;
  peerOfflineThisOutage_ = false;
  sessionWasLive_ = false;
  emit coordinatorChanged();
  scheduleChanged();
}

void AppModel::dropSessionSide() {
  // The URL handler passes URLs to the account; without one they wait in the bus's queue again.
  dependencies_.urlBus->clearHandler();
  releaseCoordinator();
  if (account_) {
    QObject::disconnect(account_.get(), nullptr, this, nullptr);
    account_.reset();
    emit accountChanged();
    scheduleChanged();
  }
}

void AppModel::loadIdentity() {
  MainThreadCheck::require();
  openIdentity(nullptr);
}

void AppModel::openIdentity(std::function<void()> reset) {
  // The coordinator and the account hold the identity being replaced.
  dropSessionSide();
  if (identity_) {
    QObject::disconnect(identity_.get(), nullptr, this, nullptr);
    QObject::disconnect(&identity_->hostKeyPins(), nullptr, this, nullptr);
    identity_.reset();
    emit identityChanged();
    scheduleChanged();
  }
  setIdentityOpening(true);

  // What the work leaves for the model's thread. The work may run on another thread: it touches
  // only the outcome, its copies of the two functions and `home`, never the model.
  struct Outcome {
    std::unique_ptr<IdentityStore> store;
    std::optional<QString> failure;
    bool resettable = false;
    // The removal failed: its sentence is shown, but no opening failed.
    bool resetFailed = false;
    std::optional<AppSettings::UnattendedAccessLoad> unattendedAccess;
  };
  auto outcome = std::make_shared<Outcome>();
  const auto opening = ++identityOpenings_;
  QThread *const home = thread();
  // Unattended access waits on the same keyring as the identity (the first launch's prompt may
  // come from it), so it is read here too, first, when the settings left it for later.
  auto loadUnattendedAccess = settings_ ? settings_->takeUnattendedAccessLoad() : nullptr;
  auto work = [outcome, home, reset = std::move(reset), open = dependencies_.openIdentity,
               loadUnattendedAccess = std::move(loadUnattendedAccess)] {
    if (loadUnattendedAccess) outcome->unattendedAccess = loadUnattendedAccess();
    if (reset) {
      try {
        reset();
      } catch (const std::exception &error) {
        outcome->failure = QString::fromStdString(error.what());
        outcome->resetFailed = true;
        return;
      }
    }
    try {
      outcome->store = open();
    } catch (const IdentityFileError &error) {
      outcome->failure = QString::fromStdString(error.what());
      outcome->resettable = error.isResettable();
    } catch (const std::exception &error) {
      outcome->failure = QString::fromStdString(error.what());
    }
    // A store made on another thread belongs to it; the model's thread takes it (and its pins,
    // which are no child of it) before the thread ends.
    if (outcome->store && outcome->store->thread() != home) {
      outcome->store->hostKeyPins().moveToThread(home);
      outcome->store->moveToThread(home);
    }
  };
  const auto alive = alive_.token();
  auto done = [this, alive, outcome, opening] {
    if (!alive) return;
    if (outcome->unattendedAccess && settings_) settings_->applyUnattendedAccess(*outcome->unattendedAccess);
    if (identityOpenings_ != opening) return;
    identityOpened(std::move(outcome->store), std::move(outcome->failure), outcome->resettable, !outcome->resetFailed);
  };
  if (dependencies_.runKeyringWork) {
    dependencies_.runKeyringWork(std::move(work), std::move(done));
  } else {
    work();
    done();
  }
}

void AppModel::identityOpened(std::unique_ptr<IdentityStore> store, std::optional<QString> failure, bool resettable,
                              bool logFailure) {
  if (failure) {
    store.reset();
    if (logFailure) dependencies_.systemLog(identityFailureLogPrefix + failure->toStdString());
  }
  identity_ = LaterPointer<IdentityStore>(store.release());
  emit identityChanged();
  scheduleChanged();
  setIdentityError(failure);
  setIdentityErrorIsResettable(resettable);
  setIdentityOpening(false);
  startAccount();
  startTransport();
  watchSavedPeer();
  rewireObservation();
}

void AppModel::startAccount() {
  MainThreadCheck::require();
  if (!identity_) return;
  if (account_) {
    QObject::disconnect(account_.get(), nullptr, this, nullptr);
    account_.reset();
  }
  const auto alive = alive_.token();
  auto openPage = [this, alive](const QUrl &url) {
    if (alive) openInBrowser(url);
  };
  account_ = LaterPointer<AccountLinker>(
      dependencies_.makeAccountLinker(*identity_, dependencies_.runKeyringWork, std::move(openPage)).release());
  account_->setClock(dependencies_.clock);
  emit accountChanged();
  scheduleChanged();
  dependencies_.urlBus->setHandler([this, alive](const QString &url) {
    if (!alive || !account_) return;
    account_->handleCallback(url);
  });
  restoreThenRefresh(QPointer<AccountLinker>(account_.get()));
  startAutoLinkIfRequested();
}

void AppModel::startTransport() {
  MainThreadCheck::require();
  if (!identity_) return;
  releaseCoordinator();
  coordinator_ = LaterPointer<SessionCoordinator>(
      dependencies_
          .makeCoordinator(*identity_, sessionRole(settings_->role()), *desktop_, *dependencies_.clipboardSecrets)
          .release());
  const auto alive = alive_.token();
  QPointer<SessionCoordinator> source(coordinator_.get());
  coordinator_->setOnEvent([this, alive, source](const CoordinatorEvent &event) {
    if (!alive || !source || coordinator_.get() != source.data()) return;
    apply(event);
  });
  coordinator_->setOnAccessCodeRequired([this, alive, source](const std::string &reason) {
    if (!alive || !source || coordinator_.get() != source.data()) return;
    accessCodeRequired(reason);
  });
  coordinator_->setQuality(wireMode(settings_->qualityMode()));
  applyConsentRequirement();
  emit coordinatorChanged();
  scheduleChanged();
  coordinator_->start();
  startAutoConnectIfRequested();
}

void AppModel::watchSavedPeer() {
  if (const auto deviceID = DeviceID::canonicalize(settings_->savedPeerDeviceID().toStdString())) {
    presenceSource()->watch(*deviceID);
  }
}

void AppModel::restartTransport() {
  MainThreadCheck::require();
  releaseCoordinator();
  setSessionState(SessionState::idle());
  followSessionState();
  setIsConnecting(false);
  setConnectError(std::nullopt);
  setSessionEndNote(std::nullopt);
  setLastRoundTripMs(std::nullopt);
  startTransport();
  watchSavedPeer();
  rewireObservation();
}

void AppModel::resetIdentity() {
  MainThreadCheck::require();
  // A failed removal is its own sentence, and is not offered again.
  const auto remove = dependencies_.resetIdentity;
  openIdentity([remove] { remove(); });
}

// ---- observation ----

void AppModel::forwardChanges(QObject *component) {
  if (!component) return;
  static const QMetaMethod target =
      AppModel::staticMetaObject.method(AppModel::staticMetaObject.indexOfSlot("scheduleChanged()"));
  const QMetaObject *meta = component->metaObject();
  for (int index = QObject::staticMetaObject.methodCount(); index < meta->methodCount(); ++index) {
    const QMetaMethod method = meta->method(index);
    if (method.methodType() != QMetaMethod::Signal) continue;
    subscriptions_.push_back(QObject::connect(component, method, this, target));
  }
}

void AppModel::rewireObservation() {
  MainThreadCheck::require();
  // 1. Drop every subscription.
  for (const auto &subscription : subscriptions_)
    QObject::disconnect(subscription);
  subscriptions_.clear();

  // 2. Every owned component's change is the model's change.
  forwardChanges(settings_.get());
  forwardChanges(desktop_.get());
  forwardChanges(permissions_.get());
  if (identity_) {
    forwardChanges(identity_.get());
    forwardChanges(&identity_->hostKeyPins());
  }
  forwardChanges(launchAtLogin_.get());
  forwardChanges(updates_.get());
  forwardChanges(selfPresence_.get());
  forwardChanges(coordinator_.get());
  forwardChanges(account_.get());
  forwardChanges(presenceSource());

  // 3. The trusted controllers follow the record's change counter, the current value included.
  if (identity_) {
    if (auto changes = identity_->secrets().changes()) {
      subscriptions_.push_back(QObject::connect(changes.get(), &SecretStoreChanges::changed, this,
                                                [this](qint64) { reloadTrustedControllers(); }));
    }
  }
  reloadTrustedControllers();

  // 4. This computer's own access code never leaves through clipboard sync: the clipboard's secret
  // list is exactly the current code, replaced on every change.
  ClipboardSecrets &secrets = *dependencies_.clipboardSecrets;
  secrets.replace({});
  if (identity_) {
    IdentityStore *identity = identity_.get();
    const auto publish = [&secrets, identity] { secrets.replace({identity->accessCode()}); };
    subscriptions_.push_back(QObject::connect(identity, &IdentityStore::accessCodeChanged, this, publish));
    publish();
  }

  // 5. Settings. Quality, role and unattended access skip the current value; clipboard sync is
  // applied at once and again, with the current value, from the event loop.
  AppSettings *settings = settings_.get();
  subscriptions_.push_back(QObject::connect(
      settings, &AppSettings::qualityModeChanged, this,
      [this](QualityMode mode) {
        if (coordinator_) coordinator_->setQuality(wireMode(mode));
      },
      Qt::QueuedConnection));
  if (coordinator_) coordinator_->setClipboardSyncEnabled(settings->clipboardSync());
  const auto applyClipboardSync = [this](bool on) {
    if (coordinator_) coordinator_->setClipboardSyncEnabled(on);
  };
  subscriptions_.push_back(
      QObject::connect(settings, &AppSettings::clipboardSyncChanged, this, applyClipboardSync, Qt::QueuedConnection));
  // A same-thread deferral (main thread, on the model that applies it).
  QMetaObject::invokeMethod(
      this, [applyClipboardSync, on = settings->clipboardSync()] { applyClipboardSync(on); }, Qt::QueuedConnection);
  subscriptions_.push_back(QObject::connect(
      settings, &AppSettings::roleChanged, this,
      [this](AppRole) {
        restartTransport();
        applyStayAwake();
      },
      Qt::QueuedConnection));
  subscriptions_.push_back(QObject::connect(
      settings, &AppSettings::unattendedAccessChanged, this, [this](bool) { applyConsentRequirement(); },
      Qt::QueuedConnection));
}

// ---- keyboard capture ----

void AppModel::configureKeyboardCapture() {
  const auto alive = alive_.token();
  keyboardCapture_->onKey = [this, alive](bool down, std::uint16_t keycode, KeyModifiers modifiers) {
    if (alive && coordinator_) coordinator_->sendKey(down, keycode, modifiers);
  };
  keyboardCapture_->onEscapeHatch = [this, alive] {
    if (alive) setCaptureKeyboard(false);
  };
  keyboardCapture_->onProblem = [this, alive](const std::string &sentence) {
    if (alive) setKeyboardCaptureProblem(QString::fromStdString(sentence));
  };
  if (!dependencies_.followApplicationState) return;
  if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    applicationStateConnection_ = QObject::connect(application, &QGuiApplication::applicationStateChanged, this,
                                                   [this](Qt::ApplicationState state) {
                                                     setAppActive(state == Qt::ApplicationActive);
                                                   });
  }
}

void AppModel::setAppActive(bool active) {
  MainThreadCheck::require();
  appIsActive_ = active;
  applyKeyboardCapture();
}

void AppModel::applyKeyboardCapture() {
  MainThreadCheck::require();
  const bool wasActive = keyboardCaptureActive_;
  const bool wanted = captureKeyboard_ && showsRemoteScreen() && coordinator_ &&
                      coordinator_->phase().kind() == TolvaneCore::SessionPhase::Kind::Live;
  if (wanted && !keyboardCapture_->isInstalled()) {
    if (!keyboardCapture_->install()) {
      // The tap reported its problem sentence through onProblem.
      setCaptureKeyboard(false);
      if (keyboardCaptureActive_) setKeyboardCaptureActive(false);
      return;
    }
    setKeyboardCaptureProblem(std::nullopt);
  }
  const bool active = wanted && appIsActive_;
  if (keyboardCapture_->isCapturing() != active) keyboardCapture_->setCapturing(active);
  if (keyboardCaptureActive_ != active) setKeyboardCaptureActive(active);
  // No key may stay held on the remote computer once capture stops.
  if (wasActive && !active && coordinator_) coordinator_->releaseRemoteInput();
  if (!wanted && keyboardCapture_->isInstalled()) keyboardCapture_->uninstall();
}

void AppModel::followSessionState() {
  using Kind = TolvaneCore::SessionPhase::Kind;
  const auto kind = coordinator_ ? std::optional(coordinator_->phase().kind()) : std::nullopt;
  if (kind == Kind::Connecting || kind == Kind::Live || kind == Kind::Reconnecting) {
    applyKeyboardCapture();
  } else if (captureKeyboard_) {
    setCaptureKeyboard(false);
  } else {
    applyKeyboardCapture();
  }
}

// ---- power and consent ----

void AppModel::applyStayAwake() {
  MainThreadCheck::require();
  std::optional<TolvaneCore::SessionPhase> phase;
  if (coordinator_) phase = coordinator_->phase();
  stayAwake_->update(settings_->role(), signalingReady_, phase);
}

bool AppModel::keepsSystemAwake() const { return stayAwake_->keepsSystemAwake(); }

QString AppModel::reachableExplanation(bool keepsSystemAwake, const VideoCodecGap &sendGap) {
  if (sendGap.role() == PeerMediaRole::sendScreen) {
    return QStringLiteral("This computer is reachable, but connecting to it will not show its screen until ") +
           QString::fromStdString(sendGap.spokenPackages()) +
           (sendGap.packages().size() > 1 ? QStringLiteral(" are") : QStringLiteral(" is")) +
           QStringLiteral(" installed and Tamberlowen is opened again.");
  }
  return QString::fromUtf8(keepsSystemAwake ? reachableSentence : reachableWithoutLockSentence);
}

VideoCodecGap AppModel::hostVideoCodecGap() const {
  if (!coordinator_ || coordinator_->role() != TolvaneCore::SessionRole::Host) return {};
  return coordinator_->videoCodecGap();
}

void AppModel::followStayAwake() {
  emit keepsSystemAwakeChanged();
  if (signalingReady_ && selfPresence_->state() == PresenceState::online) {
    selfPresence_->update(true, reachableExplanation(keepsSystemAwake(), hostVideoCodecGap()));
  }
  emit changed();
}

void AppModel::applyConsentRequirement() {
  MainThreadCheck::require();
  if (coordinator_) coordinator_->setConsentRequired(!settings_->unattendedAccess());
}

// ---- development start-up hooks (every switch is off in a release build) ----

void AppModel::startAutoConnectIfRequested() {
  const auto value = DevelopmentHooks::value(DevelopmentHook::autoConnect);
  if (!value || !DevelopmentHooks::value(DevelopmentHook::identityDirectory)) return;
  if (settings_->role() != AppRole::controller) return;
  const auto colon = value->find(':');
  if (colon == std::string::npos) return;
  const std::string deviceID = value->substr(0, colon);
  const std::string accessCode = value->substr(colon + 1);
  if (deviceID.empty() || accessCode.empty()) return;
  autoConnect(QString::fromStdString(deviceID), QString::fromStdString(accessCode));
}

QCoro::Task<> AppModel::autoConnect(QString deviceID, QString accessCode) {
  const auto alive = alive_.token();
  auto clock = dependencies_.clock;
  // Up to a minute, looked at every 20 ms: the connect goes out as soon as the service knows this
  // application, not up to half a second later.
  constexpr auto wait = std::chrono::milliseconds(20);
  constexpr int maximumWaits = 60'000 / 20;
  for (int waits = 0; waits < maximumWaits; ++waits) {
    if (!alive) co_return;
    if (coordinator_ && coordinator_->signalingState().isAuthenticated()) break;
    // An interrupted wait counts as a completed one.
    co_await clock->sleep(wait);
  }
  if (!alive) co_return;
  connect(deviceID, accessCode, false, QString());
}

void AppModel::startAutoLinkIfRequested() {
  if (!DevelopmentHooks::isOn(DevelopmentHook::autoLink)) return;
  if (!DevelopmentHooks::value(DevelopmentHook::identityDirectory)) return;
  autoLink();
}

QCoro::Task<> AppModel::autoLink() {
  const auto alive = alive_.token();
  auto clock = dependencies_.clock;
  co_await clock->sleep(std::chrono::milliseconds(1500));
  if (!alive || !account_) co_return;
  if (account_->state().kind == AccountState::Kind::unlinked) account_->beginLink();
}

}  // namespace farhand
