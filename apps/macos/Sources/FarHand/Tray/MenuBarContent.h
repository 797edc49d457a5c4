// The tray panel: at a glance whether this computer is reachable or in a session, its Device ID (or,
// without one, that the identity is being opened or cannot be read, in the main window's words), a
// pending consent prompt to answer, the account (sign in, who is signed in, sign out), and the
// actions Open Tamberlowen (Ctrl+O), Disconnect Session, the update entry and Quit Tamberlowen
// (Ctrl+Q).
//
// A plain widget: the tray icon's popup shows it, and the main window shows it where no tray
// exists. Keeps no state of its own: refresh() reads a fresh snapshot from the source and brings
// every row up to date (the owner calls it on every change of the model; forModel wiring does
// that). Each part is rebuilt only when the plain value it shows changed (the Device ID, the
// account rows, the consent prompt), so a selection in the Device ID, hover and a click in progress
// survive the changes they do not show. A consent prompt stays the same widget while its prompt id is the same, so an open
// "Details" stays open; its countdown and Allow's state are read anew every 0.25 s while it is
// shown. The shortcuts work while the keyboard focus is inside the panel. Stable object names:
// trayTitle, trayStatusPill, trayDeviceIDBlock, trayDeviceID, trayIdentityNote, trayConsentPrompt, traySessionNote,
// trayAccountAvatar, trayAccountLabel, traySignOutAction, trayLinkingNote, traySignInAction,
// menuOpenAction, trayDisconnectAction, trayUpdateSlot, menuQuitAction. Main thread.
#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "FarHand/Tray/MenuBarSource.h"
#include "TolvaneDesign/Components/TolvaneConsentPrompt.h"
#include "TolvaneDesign/Components/TolvaneMenuPanel.h"

class QTimer;
class QVBoxLayout;

namespace TolvaneDesign {
class StatusPill;
class TolvaneMenuAction;
}  // namespace TolvaneDesign

namespace farhand {

class AppModel;

class MenuBarContent : public TolvaneDesign::TolvaneMenuPanel {
  Q_OBJECT

 public:
  static constexpr int consentRefreshMilliseconds = 250;

  explicit MenuBarContent(MenuBarSource source, QWidget *parent = nullptr);
  // The panel of the application: reads `model` (MenuBarSource::of) and refreshes on every change
  // of it.
  static MenuBarContent *forModel(AppModel &model, std::function<void()> openMainWindow,
                                  std::function<QWidget *()> dialogWindow, QWidget *parent = nullptr);

  void refresh();
  // Puts the update entry ("Check for Updates…") in its place between Disconnect and Quit; the
  // panel owns it from then on. A second call replaces the first entry.
  void setUpdateItem(QWidget *item);

  TolvaneDesign::TolvaneConsentPrompt *consentPrompt() const { return consentPrompt_; }

  // What the account rows show: equal values draw the same rows.
  struct AccountRows {
    enum class Kind { signIn, linking, signedIn };
    Kind kind = Kind::signIn;
    QString label;  // signedIn: the display label
    friend bool operator==(const AccountRows &, const AccountRows &) = default;
  };
  // Unlinked, an error and no account linker all offer "Sign In…".
  static AccountRows accountRowsFor(const std::optional<AccountState> &account);

 private:
  void refreshConsent(const MenuBarSnapshot &snapshot);
  void refreshAccount(const MenuBarSnapshot &snapshot);
  void tickConsent();

  MenuBarSource source_;
  TolvaneDesign::StatusPill *pill_;
  QVBoxLayout *deviceSlot_;
  QVBoxLayout *consentSlot_;
  QVBoxLayout *accountSlot_;
  QVBoxLayout *updateSlot_;
  QPointer<QWidget> deviceBlock_;
  // The Device ID the block shows (absent: no block); unset before the first refresh().
  std::optional<std::optional<QString>> shownDeviceID_;
  // The note in the Device ID's place while there is no identity, and its text (empty: no note).
  QPointer<QWidget> identityNote_;
  QString shownIdentityNote_;
  QPointer<QWidget> sessionNote_;
  QPointer<TolvaneDesign::TolvaneConsentPrompt> consentPrompt_;
  std::optional<ConsentRequest> shownRequest_;
  QPointer<QWidget> accountRows_;
  std::optional<AccountRows> shownAccountRows_;
  QPointer<QWidget> updateItem_;
  TolvaneDesign::TolvaneMenuAction *disconnect_;
  QTimer *consentTimer_;
};

}  // namespace farhand
