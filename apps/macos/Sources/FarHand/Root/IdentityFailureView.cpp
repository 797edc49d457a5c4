/*
 * Builds the failure screen once in the constructor and runs the reset in two steps. The reset
 * button leads to confirmReset(), which opens a message box and returns at once; the answer
 * arrives later through buttonClicked. confirmation_ links the steps: it is set while a box exists
 * and cleared when that box is destroyed.
 */
#include "FarHand/Root/IdentityFailureView.h"

#include <QMessageBox>
#include <QPushButton>

#include "TolvaneDesign/Components/TolvaneBanner.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneDetails.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneLabel.h"
#include "TolvaneDesign/Components/TolvaneNote.h"

namespace farhand {

using namespace TolvaneDesign;

IdentityFailureView::IdentityFailureView(const QString &message, bool canReset, std::function<void()> reset,
                                         QWidget *parent)
    : TolvaneScreen(parent), reset_(std::move(reset)) {
  setObjectName(QStringLiteral("identityFailureScreen"));
  setAccessibleName(QString::fromUtf8(bannerTitle));

  auto *banner = new TolvaneBanner(TolvaneTone::critical, QStringLiteral("exclamationmark.triangle.fill"),
                                   QString::fromUtf8(bannerTitle), QString::fromUtf8(bannerMessage));
  banner->setObjectName(QStringLiteral("identityFailureBanner"));
  banner->setAccessibleName(QString::fromUtf8(bannerTitle));
  addWidget(banner);

  auto *card = new TolvaneCard(QStringLiteral("What happened"));
  card->setObjectName(QStringLiteral("identityFailureCard"));
  card->setAccessibleName(QStringLiteral("What happened"));
  // The specific message appears only here; the banner text is the same for every failure.
  auto *details = new TolvaneDetails(QStringLiteral("Details"), {message});
  details->setObjectName(QStringLiteral("identityFailureDetails"));
  details->setAccessibleName(QStringLiteral("Details"));
  card->addWidget(details);
  // Without canReset the card ends after the details, and nothing else on the screen leads to
  // confirmReset().
  if (canReset) {
    auto *divider = new TolvaneDivider;
    divider->setObjectName(QStringLiteral("identityFailureDivider"));
    card->addWidget(divider);
    auto *button = new TolvaneButton(QStringLiteral("Reset Identity\u2026"), TolvaneButtonKind::destructive,
                                     [this] { confirmReset(); });
    button->setObjectName(QStringLiteral("resetIdentityButton"));
    button->setAccessibleName(QStringLiteral("Reset Identity"));
    card->addWidget(button);
    auto *note = new TolvaneNote(
        QStringLiteral("If the file might be recoverable, restore it from a backup first \u2014 resetting is not "
                       "reversible."),
        TolvaneTone::neutral);
    note->setObjectName(QStringLiteral("resetIdentityNote"));
    note->setAccessibleName(QStringLiteral("Reset note"));
    card->addWidget(note);
  }
  addWidget(card);
}

void IdentityFailureView::confirmReset() {
  // One box at a time: a second call while it exists does nothing.
  if (confirmation_) return;
  confirmation_ = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(confirmationTitle),
                                  QString::fromUtf8(confirmationMessage), QMessageBox::NoButton, window());
  confirmation_->setObjectName(QStringLiteral("resetIdentityConfirmation"));
  confirmation_->setAccessibleName(QString::fromUtf8(confirmationTitle));
  confirmation_->setWindowModality(Qt::WindowModal);
  // Closing the box deletes it, which fires the destroyed handler below.
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton *confirm = confirmation_->addButton(QStringLiteral("Reset Identity"), QMessageBox::DestructiveRole);
  confirm->setObjectName(QStringLiteral("resetIdentityConfirmButton"));
  confirm->setAccessibleName(QStringLiteral("Reset Identity"));
  QPushButton *cancel = confirmation_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("resetIdentityCancelButton"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  // Return and Escape both land on Cancel, so a stray key press does not discard the identity.
  confirmation_->setDefaultButton(cancel);
  confirmation_->setEscapeButton(cancel);
  // Compares the button itself, so any other way out leaves the identity alone; an empty reset_ is
  // tolerated.
  connect(confirmation_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *clicked) {
    if (clicked == confirm && reset_) reset_();
  });
  // Without this the pointer would dangle after the first box and the guard above would block
  // every later attempt. With this view as context, the connection ends if the view is destroyed
  // first.
  connect(confirmation_, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
  // open() does not block as exec() would, so the handlers are connected before it.
  confirmation_->open();
}

}  // namespace farhand
