/*
 * Asks the user to confirm signing out and runs the caller's callback if the answer is yes. The
 * box is built on the heap and opened without waiting, so the answer arrives later through its
 * finished signal, and the returned pointer is good only until the box closes.
 */
#include "FarHand/Account/AccountActions.h"

#include <QMessageBox>
#include <QPushButton>

namespace farhand {

QMessageBox *AccountActions::confirmSignOut(QWidget *window, std::function<void()> signOut) {
  if (window != nullptr) {
    // A card or other child widget may be passed: window() finds its top-level window, which
    // becomes the box's parent. With null the box has no parent and is application-modal.
    window = window->window();
    window->show();
    window->raise();
    window->activateWindow();
  }
  auto *box = new QMessageBox(window);
  box->setObjectName(QStringLiteral("signOutConfirmation"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(QStringLiteral("Tamberlowen"));
  box->setText(QString::fromUtf8(title));
  box->setInformativeText(QString::fromUtf8(message));
  // Qt's destructive role places the button as the platform places destructive ones; it is also
  // the default (Return) button.
  auto *confirm = box->addButton(QString::fromUtf8(signOutButton), QMessageBox::DestructiveRole);
  confirm->setObjectName(QStringLiteral("signOutConfirmButton"));
  confirm->setAccessibleName(QString::fromUtf8(signOutButton));
  confirm->setAccessibleDescription(QStringLiteral("Destructive"));
  auto *cancel = box->addButton(QString::fromUtf8(cancelButton), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("signOutCancelButton"));
  cancel->setAccessibleName(QString::fromUtf8(cancelButton));
  box->setDefaultButton(confirm);
  box->setEscapeButton(cancel);
  // The added buttons have no standard result code, so the clicked button is compared by pointer.
  QObject::connect(box, &QMessageBox::finished, box, [box, confirm, signOut = std::move(signOut)] {
    if (box->clickedButton() == confirm && signOut) signOut();
  });
  box->open();
  return box;
}

}  // namespace farhand
