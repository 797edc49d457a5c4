// The sign-out confirmation shared by the account card and the tray panel.
//
// confirmSignOut() raises and activates `window` first (so the question is seen even when it was
// asked from the tray), then opens a window-modal question on it with open(): it does not block.
// "Sign Out" is the default button and marked destructive; "Cancel" is the escape button, so
// Escape and closing the dialog cancel. Only "Sign Out" runs `signOut` (once); every other ending
// does nothing. The box deletes itself when closed. Main thread.
#pragma once

#include <functional>

class QMessageBox;
class QWidget;

namespace farhand {

class AccountActions {
 public:
  AccountActions() = delete;

  static constexpr const char *title = "Sign out of Tamberlowen?";
  static constexpr const char *message =
      "This computer stops accepting remote sessions until you sign in again. Its Device ID and access code stay "
      "the same.";
  static constexpr const char *signOutButton = "Sign Out";
  static constexpr const char *cancelButton = "Cancel";

  // The open question, for tests to answer; it lives until it is answered.
  static QMessageBox *confirmSignOut(QWidget *window, std::function<void()> signOut);
};

}  // namespace farhand
