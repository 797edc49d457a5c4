// The host screen's "Account" card: sign in through the browser, wait for the browser, retry after
// an error, or see who is signed in (avatar, label, how this computer appears in the account) with
// an actions menu ("Account on the web…", "Sign Out…").
//
// Keeps no copy of the account: refresh() derives what the card shows (a plain Shown value) from the
// source's state and rebuilds the content only when that value differs from the one on screen, so
// an open actions menu, a selection and a click in progress survive every change of the model that
// the card does not show. The owner calls refresh() on every change of the model (forModel() wires
// that). Sign-out asks first
// (AccountActions::confirmSignOut on this card's window). Controls carry stable object names:
// accountSignInButton, accountSignInNote, accountLinkingSpinner, accountLinkingLabel,
// accountCancelButton, accountAvatar, accountLabel, accountDeviceLine, accountActionsButton (its
// menu: accountWebAction, accountSignOutAction), accountErrorLabel, accountRetryButton.
// Main thread.
#pragma once

#include <QMenu>
#include <QPointer>
#include <optional>

#include "FarHand/Account/AccountSectionSource.h"
#include "TolvaneDesign/Components/TolvaneCard.h"

class QMessageBox;

namespace farhand {

class AppModel;

class AccountSection : public TolvaneDesign::TolvaneCard {
  Q_OBJECT

 public:
  // The note under "Sign in to Tamberlowen".
  static constexpr const char *signInNote =
      "Signing in links this computer to your Tamberlowen account, where you can see and remove it.";
  static constexpr const char *signedInFallback = "Signed in";
  static constexpr const char *deviceLinePrefix = "This computer appears in your account as ";

  // What the card shows: equal values draw the same content.
  struct Shown {
    enum class Kind { signIn, linking, signedIn, error };
    Kind kind = Kind::signIn;
    QString label;       // signedIn: the display label
    QString deviceName;  // signedIn: how this computer is named in the account
    QString message;     // error: the sentence
    friend bool operator==(const Shown &, const Shown &) = default;
  };
  // Unlinked and no account linker both show the sign-in column.
  static Shown shownFor(const std::optional<AccountState> &state);

  explicit AccountSection(AccountSectionSource source, QWidget *parent = nullptr);
  // The card of the application: reads `model` and refreshes on every change of it.
  static AccountSection *forModel(AppModel &model, QWidget *parent = nullptr);

  // Brings the content up to the source's state; rebuilds it only when what it shows changed.
  void refresh();
  // What the card shows now; absent before the first refresh().
  const std::optional<Shown> &shown() const { return shown_; }

  // The signed-in row's actions menu; absent unless signed in.
  QMenu *actionsMenu() const { return menu_; }
  // Runs "Sign Out…": the confirmation, signing out when confirmed. The open question.
  QMessageBox *confirmSignOut();

  // How this computer is named in the account: the device label, else the formatted Device ID.
  static QString deviceName(const DeviceRecord &device);
  // The account label, else "Signed in".
  static QString displayLabel(const std::optional<std::string> &accountLabel);

 private:
  void clearContent();
  QWidget *signInColumn();
  QWidget *linkingRow();
  QWidget *signedInRow(const Shown &shown);
  QWidget *errorRow(const QString &message);

  AccountSectionSource source_;
  std::optional<Shown> shown_;
  QPointer<QWidget> content_;
  QPointer<QMenu> menu_;
};

}  // namespace farhand
