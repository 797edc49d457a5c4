/*
 * Connects the tray panel to the application model. snapshotOf() copies the model's present state
 * into a plain value, and of() bundles that read with the callbacks behind the panel's rows. The
 * callbacks that use the model hold it through a QPointer, so once it is destroyed they do
 * nothing, or fall back to a default.
 */
#include "FarHand/Tray/MenuBarSource.h"

#include <QCoreApplication>
#include <QPointer>

#include "FarHand/Account/AccountActions.h"
#include "FarHand/Model/AppModel.h"

namespace farhand {

MenuBarSnapshot MenuBarSource::snapshotOf(const AppModel &model) {
  MenuBarSnapshot snapshot;
  snapshot.role = model.settings()->role();
  snapshot.hostStatus = model.connectionStatus();
  // No coordinator leaves all three flags false, which a controller's status reads as offline
  // unless a session is active or connecting.
  if (const auto *coordinator = model.coordinator()) {
    snapshot.hasCoordinator = true;
    snapshot.coordinatorReconnecting = coordinator->phase().kind() == TolvaneCore::SessionPhase::Kind::Reconnecting;
    snapshot.signalingAuthenticated = coordinator->signalingState().isAuthenticated();
  }
  snapshot.sessionActive = model.sessionState().isActive();
  snapshot.isConnecting = model.isConnecting();
  if (const auto *identity = model.identity()) snapshot.formattedDeviceID = QString::fromStdString(identity->formattedDeviceID());
  snapshot.identityOpening = model.identityOpening();
  snapshot.identityFailed = model.identityError().has_value();
  snapshot.consentRequest = model.consentRequest();
  if (const auto *account = model.account()) snapshot.account = account->state();
  return snapshot;
}

MenuBarSource MenuBarSource::of(AppModel &model, std::function<void()> openMainWindow,
                                std::function<QWidget *()> dialogWindow) {
  QPointer<AppModel> weak(&model);
  MenuBarSource source;
  source.snapshot = [weak] { return weak ? snapshotOf(*weak) : MenuBarSnapshot{}; };
  source.beginLink = [weak] {
    if (weak && weak->account()) weak->account()->beginLink();
  };
  source.confirmSignOut = [weak, dialogWindow] {
    // The dialog's parent is asked for at click time, not when the source is made. The model is
    // checked again in the inner callback, as it may have gone before the user confirms.
    AccountActions::confirmSignOut(dialogWindow ? dialogWindow() : nullptr, [weak] {
      if (weak) weak->unlinkAccount();
    });
  };
  source.openMainWindow = std::move(openMainWindow);
  source.endSession = [weak] {
    if (weak) weak->endSession();
  };
  // An open session is ended first, so the peer hears the bye instead of waiting out a lost link.
  source.quit = [weak] {
    // Quitting is passed as a callback, to follow the end of the session; without a model there is
    // nothing to end, so the application quits directly.
    if (weak) weak->endSessionThenQuit([] { QCoreApplication::quit(); });
    else QCoreApplication::quit();
  };
  source.answerConsent = [weak](bool allow, const std::string &promptID) {
    if (weak) weak->answerConsent(allow, QString::fromStdString(promptID));
  };
  source.now = [] {
    // Converts the system clock's time to the CoreSeconds unit that the consent countdown is
    // worked out in.
    return std::chrono::time_point_cast<TolvaneCore::CoreSeconds>(std::chrono::system_clock::now());
  };
  return source;
}

}  // namespace farhand
