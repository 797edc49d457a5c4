// The application's one state object: builds the long-lived components in a fixed order, owns them
// for the life of the process, rebuilds the session side when the role changes or the identity is
// reset, turns the session coordinator's events into screen state, and runs the user's operations.
//
// Main thread only, checked at every entry.
// The entry builds one AppModel and hands it to every screen; screens read its
// properties and components and call its operations, and keep no copy of its state. Every
// published field has its own change signal, emitted at once and only when the value really
// changes (an equal assignment is no change). `changed()` follows any change of the model or of a
// component it owns (settings, the desktop backend, permissions, identity and its host-key pins,
// launch at login, the update checker, this computer's presence, the coordinator, the account, the
// current presence source) from the event loop: every change made before the loop runs again is
// delivered as one `changed()`, so a view that listens to `changed()` alone redraws once per pass
// whenever anything it shows changed, and a burst of coordinator events costs one redraw.
//
// Construction order (each factory of AppModelDependencies in this order): keyboard capture tap,
// launch at login, the update checker, stay-awake controller, consent
// notifier, offline presence source, development-server banner, whether the identity file exists,
// settings, the desktop backend, permissions; then loadIdentity(), which opens the identity through
// runKeyringWork (identityOpening is true until it ends) and, once it has ended, runs
// startAccount(), startTransport() (the account linker and the coordinator for the configured
// role, only when the identity opened), watches the saved peer and wires the change subscriptions
// again; then keyboard capture is configured and the stay-awake state applied; last the update
// checker gets its two questions (the install context: the role setting and the coordinator's
// phase; automatic installs: the setting) and is started. Without runKeyringWork the identity is
// opened inside construction, so everything happens in the order above before the constructor
// returns.
//
// Operations that wait (connect, answerConsent, refreshAccessCode, unlinkAccount, retryAccount)
// start one main-thread task each, which is neither stored nor cancelled; the task is returned so
// a caller may await it, and may be dropped. Every task and every callback installed on a
// component holds the model weakly and does nothing once it is gone. Destruction stops nothing and
// says goodbye to nobody.
//
// Confirmations (refreshing the code, resetting the identity, forgetting every controller) are
// asked by the screens before they call the operation.
#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FarHand/Model/AppModelDependencies.h"
#include "FarHand/Model/ConnectionStatus.h"
#include "FarHand/Model/TrustedControllerEntry.h"
#include "FarHandCore/Account/AccountLinker.h"
#include "FarHandCore/Identity/HostKeyMismatch.h"
#include "FarHandCore/Identity/IdentityStore.h"
#include "FarHandCore/Permissions/PermissionsModel.h"
#include "FarHandCore/Presence/SelfPresence.h"
#include "FarHandCore/Presence/SignalingPresenceSource.h"
#include "FarHandCore/Settings/AppSettings.h"
#include "FarHandCore/Settings/LaunchAtLogin.h"
#include "FarHandCore/Signaling/ConnectFailureSentences.h"
#include "FarHandCore/Signaling/ConsentRequest.h"
#include "FarHandCore/Signaling/CoordinatorEvent.h"
#include "FarHandCore/Signaling/SessionCoordinator.h"
#include "FarHandCore/Signaling/SessionState.h"
#include "FarHandCore/Threading/LifetimeGuard.h"
#include "FarHandCore/Transport/PeerSession.h"
#include "FarHandCore/Update/UpdateChecker.h"

namespace farhand {

class ClipboardSecrets;
class ConsentNotifying;
class DesktopBackend;
class KeyboardCaptureTap;
class StayAwake;
class URLCallbackBus;

class AppModel : public QObject {
  Q_OBJECT
  // Components (the pointers stay valid until the matching change signal).
  Q_PROPERTY(farhand::AppSettings *settings READ settings CONSTANT)
  Q_PROPERTY(farhand::PermissionsModel *permissions READ permissions CONSTANT)
  Q_PROPERTY(IdentityStore *identity READ identity NOTIFY identityChanged)
  Q_PROPERTY(farhand::SessionCoordinator *coordinator READ coordinator NOTIFY coordinatorChanged)
  Q_PROPERTY(farhand::SelfPresence *selfPresence READ selfPresence CONSTANT)
  Q_PROPERTY(farhand::AccountLinker *account READ account NOTIFY accountChanged)
  Q_PROPERTY(farhand::LaunchAtLogin *launchAtLogin READ launchAtLogin CONSTANT)
  Q_PROPERTY(farhand::UpdateChecker *updates READ updates CONSTANT)
  Q_PROPERTY(farhand::SignalingPresenceSource *presenceSource READ presenceSource NOTIFY coordinatorChanged)
  // Published fields.
  Q_PROPERTY(std::optional<QString> identityError READ identityError NOTIFY identityErrorChanged)
  Q_PROPERTY(bool identityErrorIsResettable READ identityErrorIsResettable NOTIFY identityErrorIsResettableChanged)
  Q_PROPERTY(bool identityOpening READ identityOpening NOTIFY identityOpeningChanged)
  Q_PROPERTY(farhand::SessionState sessionState READ sessionState NOTIFY sessionStateChanged)
  Q_PROPERTY(std::optional<QString> connectError READ connectError NOTIFY connectErrorChanged)
  Q_PROPERTY(std::optional<QString> sessionEndNote READ sessionEndNote NOTIFY sessionEndNoteChanged)
  Q_PROPERTY(std::optional<QString> accessCodeRefreshError READ accessCodeRefreshError NOTIFY
                 accessCodeRefreshErrorChanged)
  Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY isConnectingChanged)
  Q_PROPERTY(bool signalingReady READ signalingReady NOTIFY signalingReadyChanged)
  Q_PROPERTY(bool keepsSystemAwake READ keepsSystemAwake NOTIFY keepsSystemAwakeChanged)
  Q_PROPERTY(std::optional<qint64> lastRoundTripMs READ lastRoundTripMs NOTIFY lastRoundTripMsChanged)
  Q_PROPERTY(std::vector<farhand::TrustedControllerEntry> trustedControllers READ trustedControllers NOTIFY
                 trustedControllersChanged)
  Q_PROPERTY(bool captureKeyboard READ captureKeyboard WRITE setCaptureKeyboard NOTIFY captureKeyboardChanged)
  Q_PROPERTY(std::optional<QString> keyboardCaptureProblem READ keyboardCaptureProblem NOTIFY
                 keyboardCaptureProblemChanged)
  Q_PROPERTY(bool keyboardCaptureActive READ keyboardCaptureActive NOTIFY keyboardCaptureActiveChanged)
  Q_PROPERTY(std::optional<QString> developmentServerBanner READ developmentServerBanner CONSTANT)
  // Derived values, worked out on every read.
  Q_PROPERTY(farhand::ConnectionStatus connectionStatus READ connectionStatus NOTIFY changed)
  Q_PROPERTY(bool showsRemoteScreen READ showsRemoteScreen NOTIFY changed)
  Q_PROPERTY(std::optional<farhand::ConsentRequest> consentRequest READ consentRequest NOTIFY changed)
  Q_PROPERTY(bool awaitingPeerAcceptance READ awaitingPeerAcceptance NOTIFY changed)
  Q_PROPERTY(bool hostSessionIsOpen READ hostSessionIsOpen NOTIFY changed)
  Q_PROPERTY(bool peerAwayWhileReconnecting READ peerAwayWhileReconnecting NOTIFY changed)
  Q_PROPERTY(std::optional<QString> ownFingerprint READ ownFingerprint NOTIFY changed)
  Q_PROPERTY(QStringList ownDetailLines READ ownDetailLines NOTIFY changed)
  Q_PROPERTY(QString otherComputerLabel READ otherComputerLabel NOTIFY changed)

 public:
  // Waits of the operations that first end an open session.
  static constexpr double sessionEndPollInterval = 0.05;  // seconds
  static constexpr double sessionEndGracePeriod = 3.0;    // seconds
  // How long a quit waits for the bye of the session it ends.
  static constexpr double quitByeGracePeriod = 1.0;  // seconds
  // The controller's connect error after its session was given up because the connection was lost.
  static constexpr const char *connectionLostSentence =
      "The session ended: the connection to the other computer was lost.";
  // The controller's connect error after an attempt given up before its session was ever live with
  // no cause reported: the other computer's part never came.
  static constexpr const char *noAnswerBeforeLiveSentence = ConnectFailureSentences::exchangeNoAnswerSentence;
  // The controller's note after the host ended the session (its bye "user_ended"): no failure.
  static constexpr const char *peerEndedSentence = "The other computer ended the session.";
  // Presence explanations of this computer, set from the coordinator's signalling state.
  // Reachable, once the system has granted the idle-sleep lock (keepsSystemAwake).
  static constexpr const char *reachableSentence =
      "This computer is reachable. Another computer can connect with the Device ID and access code above, and this "
      "computer will not fall asleep on its own while it is.";
  // Reachable, before the lock is granted and when it is refused.
  static constexpr const char *reachableWithoutLockSentence =
      "This computer is reachable. Another computer can connect with the Device ID and access code above.";
  // The reachable explanation for whether the idle-sleep lock is held. While this computer's
  // GStreamer cannot encode its screen (`sendGap` of role sendScreen), every session a controller
  // starts ends at once, so, whatever the lock, it says instead: "This computer is reachable, but
  // connecting to it will not show its screen until gstreamer1.0-plugins-ugly is installed and
  // Tamberlowen is opened again." (the gap's packages; "A and B are installed" for more than one).
  static QString reachableExplanation(bool keepsSystemAwake, const VideoCodecGap &sendGap = {});
  static constexpr const char *retryingSentence =
      "Cannot reach Tamberlowen, so no one can connect to this computer right now. Retrying automatically.";
  static constexpr const char *notConnectedSentence = "Not connected.";
  static constexpr const char *connectingSentence = "Connecting to Tamberlowen\u2026";
  // The prefix of the one system-log line written when the identity cannot be opened.
  static constexpr const char *identityFailureLogPrefix = "FHIdentity failure: ";

  // The real components: the default identity folder with the login keyring, the standard
  // settings, FHConfig::current(), the system log, and the platform parts of the process's
  // PlatformAssembly: the desktop of this session (its restore token kept in the settings), logind,
  // launch at login, the consent notification (shown on the tray through `trayMessage` where the
  // desktop has no notification service; no fallback when empty), the clipboard and its secrets.
  static AppModelDependencies defaultDependencies(
      std::function<bool(const QString &title, const QString &body)> trayMessage = {});

  // The application's coordinator: FHConfig::current() and the capture source the development
  // switch names (the screen by default), the assembly's WebRTC peer connections with
  // `peerSessionOptions` and the assembly's pasteboard; `clipboardSecrets` kept off the clipboard;
  // for the host role, the desktop's platform parts (DesktopBackend::fillSeams). `identity`,
  // `desktop` and `clipboardSecrets` must outlive it. The default makeCoordinator and the
  // development one both build through here.
  static std::unique_ptr<SessionCoordinator> makeStandardCoordinator(IdentityStore &identity,
                                                                     TolvaneCore::SessionRole role,
                                                                     DesktopBackend &desktop,
                                                                     ClipboardSecrets &clipboardSecrets,
                                                                     PeerSessionOptions peerSessionOptions = {});

  // Builds everything in the documented order. Empty factories get the default ones.
  explicit AppModel(AppModelDependencies dependencies = defaultDependencies(), QObject *parent = nullptr);
  ~AppModel() override;

  // ---- components ----
  AppSettings *settings() const { return settings_.get(); }
  PermissionsModel *permissions() const { return permissions_.get(); }
  // The desktop the host shares; built in construction, never absent.
  DesktopBackend *desktop() const { return desktop_.get(); }
  // Absent when the identity could not be opened.
  IdentityStore *identity() const { return identity_.get(); }
  // The session driver of the configured role; absent without an identity.
  SessionCoordinator *coordinator() const { return coordinator_.get(); }
  SelfPresence *selfPresence() const { return selfPresence_.get(); }
  // Sign-in and device linking; absent without an identity.
  AccountLinker *account() const { return account_.get(); }
  LaunchAtLogin *launchAtLogin() const { return launchAtLogin_.get(); }
  // Self-update: its status and the user's two commands (built in construction, never absent).
  UpdateChecker *updates() const { return updates_.get(); }
  KeyboardCaptureTap &keyboardCapture() const { return *keyboardCapture_; }
  StayAwake &stayAwake() const { return *stayAwake_; }
  ConsentNotifying &consentNotifier() const { return *consentNotifier_; }
  SignalingPresenceSource *offlinePresence() const { return offlinePresence_.get(); }
  // Where the saved peer is watched: the coordinator's presence source, else offlinePresence.
  SignalingPresenceSource *presenceSource() const;
  CoordinatorClock &clock() const { return *dependencies_.clock; }
  // The system's pasteboard (AppModelDependencies::pasteboard), made on first use.
  platform::Pasteboard &pasteboard() const { return dependencies_.pasteboard(); }

  // ---- published fields ----
  const std::optional<QString> &identityError() const { return identityError_; }
  bool identityErrorIsResettable() const { return identityErrorIsResettable_; }
  // The identity is being opened or reset (it may wait for the keyring's prompt): no identity and
  // no identityError yet.
  bool identityOpening() const { return identityOpening_; }
  const SessionState &sessionState() const { return sessionState_; }
  const std::optional<QString> &connectError() const { return connectError_; }
  // How the last session ended when that is worth saying and no failure (the host ended it);
  // cleared by a new connect and by restartTransport().
  const std::optional<QString> &sessionEndNote() const { return sessionEndNote_; }
  // Why the last access-code refresh failed; absent once a refresh succeeds. The host screen shows
  // it (connectError alone is a controller's sentence that no host screen shows).
  const std::optional<QString> &accessCodeRefreshError() const { return accessCodeRefreshError_; }
  bool isConnecting() const { return isConnecting_; }
  bool signalingReady() const { return signalingReady_; }
  // The stay-awake controller holds the idle-sleep lock the system granted (it answers later than
  // it is asked, and may refuse). The reachable explanation follows it.
  bool keepsSystemAwake() const;
  const std::optional<qint64> &lastRoundTripMs() const { return lastRoundTripMs_; }
  // Most recently seen first.
  const std::vector<TrustedControllerEntry> &trustedControllers() const { return trustedControllers_; }
  // The user wants keystrokes sent to the remote computer. Every assignment applies keyboard
  // capture at once (applyKeyboardCapture).
  bool captureKeyboard() const { return captureKeyboard_; }
  void setCaptureKeyboard(bool on);
  const std::optional<QString> &keyboardCaptureProblem() const { return keyboardCaptureProblem_; }
  bool keyboardCaptureActive() const { return keyboardCaptureActive_; }
  const std::optional<QString> &developmentServerBanner() const { return developmentServerBanner_; }
  // Whether the application is the active one (keyboard capture pauses while it is not).
  bool appIsActive() const { return appIsActive_; }
  void setAppActive(bool active);

  // ---- derived values ----
  // reconnecting while the coordinator reconnects; sessionActive while the session state is
  // active; offline while the identity cannot be opened (nothing will connect); otherwise this
  // computer's presence (online, offline, unknown → connecting).
  ConnectionStatus connectionStatus() const;
  // The controller role, an opened identity, and an active or reconnecting session.
  bool showsRemoteScreen() const;
  // The coordinator's consent prompt, for the host role only.
  std::optional<ConsentRequest> consentRequest() const;
  // The coordinator's flag, for the controller role only.
  bool awaitingPeerAcceptance() const;
  // A session is connecting, waiting for consent, live or reconnecting, or capture runs (any role).
  bool hostSessionIsOpen() const;
  // The session reconnects and, during this outage (since the phase last entered reconnecting),
  // the other computer was seen gone and is not back: PeerAwayFacts over a "peer_offline" answer
  // of the service during the outage (each one counts, the second identical one of a session too)
  // and the session's peer's presence as watched.
  bool peerAwayWhileReconnecting() const;

  // ---- start steps and rebuilds (run again, each replaces what it built) ----
  // Lets go of the identity and what holds it, then opens it again through runKeyringWork; when
  // that ends, publishes the identity or the failure and runs the rest of the start sequence. The
  // outcome of an opening overtaken by a later one is dropped.
  void loadIdentity();
  // Builds the account linker for the identity, its store calls through runKeyringWork, then starts
  // its restore and, after it, its refresh loop.
  void startAccount();
  void startTransport();
  void rewireObservation();
  // Stops the coordinator and builds a new one for the configured role; clears the session state,
  // the connect error, the connecting flag and the round trip; watches the saved peer on it.
  void restartTransport();
  // Removes the identity and, when that worked, opens it again as loadIdentity() does (both through
  // runKeyringWork). A failure replaces identityError with its sentence and is no longer resettable.
  void resetIdentity();
  void applyKeyboardCapture();
  void applyStayAwake();
  void applyConsentRequirement();
  // Gives the update checker its two questions; each holds the model weakly and answers no context
  // and false once the model is gone. Run once, inside construction.
  void startUpdates();

  // ---- coordinator events and session operations ----
  // One coordinator event (installed as the coordinator's onEvent). Ignored without a coordinator.
  void apply(const CoordinatorEvent &event);
  // The coordinator asks for the access code again (installed as onAccessCodeRequired).
  void accessCodeRequired(const std::string &reason);
  // Controller: saves the peer, then asks the coordinator to connect. Failures land in connectError.
  QCoro::Task<> connect(QString deviceID, QString accessCode, bool remember, QString label);
  void endSession();
  // A deliberate quit (the tray's Quit, a termination signal, closing the last window): an open
  // session is first ended as endSession() does, and the bye is given up to quitByeGracePeriod to
  // leave (the coordinator's phase no longer open and the signalling socket's outgoing frames
  // written); then `quit` runs, once, on the main thread. Without an open session `quit` runs at
  // once. Nothing here is done by the model's destruction: a crash stays silent.
  QCoro::Task<> endSessionThenQuit(std::function<void()> quit);
  QCoro::Task<> answerConsent(bool allow, QString promptID);
  // Ends an open session first (up to 3 s, then a forced transport restart), then makes a new code.
  QCoro::Task<> refreshAccessCode();
  // Ends an open session first, then signs out; the account shows its own outcome.
  QCoro::Task<> unlinkAccount();
  QCoro::Task<> retryAccount();
  // Opens a page (the account page) in the user's browser.
  void openInBrowser(const QUrl &url) const;

  // ---- trust records, peer codes and this computer's details ----
  void reloadTrustedControllers();
  void revokeTrustedControllers();
  void removeTrustedController(const std::string &pubkey);
  // The code remembered for a host (Device ID as typed), or an empty text.
  QString rememberedPeerCode(const QString &hostDeviceID) const;
  void forgetPeerCode(const QString &hostDeviceID);
  std::optional<QString> ownFingerprint() const;
  // "Device ID 123 456 789" and, with a fingerprint, "This computer’s fingerprint …"; empty
  // without an identity.
  QStringList ownDetailLines() const;
  // Controller only: the host whose key changed.
  std::optional<HostKeyMismatch> hostKeyMismatch() const;
  // Accepts the changed key; a failure lands in connectError.
  void trustNewMac();
  // The saved label, else the saved Device ID formatted, else "the other computer".
  QString otherComputerLabel() const;

 signals:
  // Any change of the model or of an owned component; at most one per event-loop pass, emitted
  // from the event loop after the changes it stands for.
  void changed();
  void identityChanged();
  void coordinatorChanged();
  void accountChanged();
  void identityErrorChanged();
  void identityErrorIsResettableChanged();
  void identityOpeningChanged();
  void sessionStateChanged();
  void connectErrorChanged();
  void sessionEndNoteChanged();
  void accessCodeRefreshErrorChanged();
  void isConnectingChanged();
  void signalingReadyChanged();
  void keepsSystemAwakeChanged();
  void lastRoundTripMsChanged();
  void trustedControllersChanged();
  void captureKeyboardChanged();
  void keyboardCaptureProblemChanged();
  void keyboardCaptureActiveChanged();

 private slots:
  // Asks for one changed() from the event loop; further calls before it is delivered add nothing.
  void scheduleChanged();

 private:
  // Every published field is set through here: a different value is stored, then the field's own
  // signal goes out and one changed() is scheduled; an equal value changes nothing. True on a change.
  template <typename Value>
  bool assign(Value &field, Value value, void (AppModel::*fieldChanged)());

  friend class AppModelProbe;  // tests: sets published fields directly

  template <typename Object>
  using LaterPointer = std::unique_ptr<Object, DeleteLater>;

  void configureKeyboardCapture();
  // The stay-awake controller's lock came or went: keepsSystemAwakeChanged, the reachable
  // explanation again while reachable, then changed().
  void followStayAwake();
  // What this computer lacks to send its screen: the coordinator's gap in the host role; none in
  // the controller role or without a coordinator.
  VideoCodecGap hostVideoCodecGap() const;
  // After every change of sessionState: leaving a session turns keyboard capture off.
  void followSessionState();
  void watchSavedPeer();
  void startAutoConnectIfRequested();
  void startAutoLinkIfRequested();
  // Stops the coordinator and lets it go (deleted from the event loop); nothing without one.
  void releaseCoordinator();
  // Lets go of the coordinator and the account (they hold the identity) and the URL handler.
  void dropSessionSide();
  QCoro::Task<> autoConnect(QString deviceID, QString accessCode);
  QCoro::Task<> autoLink();
  void forwardChanges(QObject *component);
  // Ends an open session (AfterSessionEnds with the model's waits), then runs the action and
  // answers its failure sentence.
  QCoro::Task<OptionalError<std::string>> afterSessionEnds(
      std::function<QCoro::Task<OptionalError<std::string>>()> action);

  void setIdentityError(std::optional<QString> value);
  void setIdentityErrorIsResettable(bool value);
  void setIdentityOpening(bool value);
  // Opens the identity (after `reset`, when given) through runKeyringWork.
  void openIdentity(std::function<void()> reset);
  // The end of an opening: the identity or the failure published (an opening's failure also to the
  // system log), then the start sequence.
  void identityOpened(std::unique_ptr<IdentityStore> store, std::optional<QString> failure, bool resettable,
                      bool logFailure);
  void setSessionState(SessionState value);
  void setConnectError(std::optional<QString> value);
  void setSessionEndNote(std::optional<QString> value);
  // An "error" push of the service: a "peer_offline" during an outage is counted for it.
  void followServiceError(const std::string &code);
  // The outage bookkeeping and the controller's failure sentence of one phase event.
  void followPhase();
  void setAccessCodeRefreshError(std::optional<QString> value);
  void setIsConnecting(bool value);
  void setSignalingReady(bool value);
  void setLastRoundTripMs(std::optional<qint64> value);
  void setTrustedControllers(std::vector<TrustedControllerEntry> value);
  void setKeyboardCaptureProblem(std::optional<QString> value);
  void setKeyboardCaptureActive(bool value);

  AppModelDependencies dependencies_;

  // Published, in declaration order. The identity outlives what holds it: the account and the
  // coordinator are let go first and all three are deleted from the event loop.
  LaterPointer<IdentityStore> identity_;
  std::optional<QString> identityError_;
  bool identityErrorIsResettable_ = false;
  bool identityOpening_ = false;
  // Counts openings; only the latest one's outcome is taken.
  std::uint64_t identityOpenings_ = 0;
  LaterPointer<SessionCoordinator> coordinator_;
  std::unique_ptr<SelfPresence> selfPresence_;
  LaterPointer<AccountLinker> account_;
  SessionState sessionState_ = SessionState::idle();
  std::optional<QString> connectError_;
  std::optional<QString> sessionEndNote_;
  // The coordinator's phase as the last phase event left it reconnecting.
  bool phaseReconnecting_ = false;
  // During the current outage the service answered "peer_offline".
  bool peerOfflineThisOutage_ = false;
  // The current or last session reached live (reset by each new attempt).
  bool sessionWasLive_ = false;
  std::optional<QString> accessCodeRefreshError_;
  bool isConnecting_ = false;
  bool signalingReady_ = false;
  std::optional<qint64> lastRoundTripMs_;
  std::vector<TrustedControllerEntry> trustedControllers_;
  bool captureKeyboard_ = false;
  std::optional<QString> keyboardCaptureProblem_;
  bool keyboardCaptureActive_ = false;
  // A changed() is posted and not yet delivered.
  bool changePending_ = false;

  // Fixed components.
  std::unique_ptr<KeyboardCaptureTap> keyboardCapture_;
  bool appIsActive_ = true;
  std::unique_ptr<LaunchAtLogin> launchAtLogin_;
  std::unique_ptr<UpdateChecker> updates_;
  std::unique_ptr<StayAwake> stayAwake_;
  std::unique_ptr<ConsentNotifying> consentNotifier_;
  std::unique_ptr<SignalingPresenceSource> offlinePresence_;
  std::optional<QString> developmentServerBanner_;
  std::unique_ptr<AppSettings> settings_;
  // After the settings (it keeps its token in them) and before what reads it.
  std::unique_ptr<DesktopBackend> desktop_;
  std::unique_ptr<PermissionsModel> permissions_;
  // The application-state connection (kept for the model's life) and every subscription of
  // rewireObservation (dropped and made again as a whole).
  QMetaObject::Connection applicationStateConnection_;
  std::vector<QMetaObject::Connection> subscriptions_;
  // Ended first in the destructor; every coroutine and kept callback tests a token of it.
  LifetimeGuard alive_;
};

}  // namespace farhand
