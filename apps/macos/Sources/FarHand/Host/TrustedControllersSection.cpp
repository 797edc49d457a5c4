/*
 * Copies the model's trusted controllers into plain row values, then builds a card from those rows
 * alone. Removal runs the other way: a row's button passes its key straight to the model, while
 * the button for all rows goes through confirmRevoke(), whose dialog calls the model only when its
 * destructive button is clicked. Nothing here edits the card after a removal; the changed list
 * arrives with a later state.
 */
#include "FarHand/Host/TrustedControllersSection.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>

#include "FarHand/Host/QuietDestructiveButton.h"
#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneButton.h"
#include "TolvaneDesign/Components/TolvaneCard.h"
#include "TolvaneDesign/Components/TolvaneDetails.h"
#include "TolvaneDesign/Components/TolvaneDivider.h"
#include "TolvaneDesign/Components/TolvaneNote.h"
#include "TolvaneDesign/Components/TolvaneRow.h"

namespace farhand {

using namespace TolvaneDesign;

TrustedControllersSection::TrustedControllersSection(AppModel &model, Now now, QWidget *parent)
    : DerivedSection(parent), model_(model), now_(std::move(now)) {
  setObjectName("trustedControllersSection");
}

TrustedControllersState TrustedControllersSection::stateFor(const AppModel &model,
                                                            std::chrono::system_clock::time_point now) {
  TrustedControllersState state;
  for (const TrustedControllerEntry &entry : model.trustedControllers()) {
    TrustedControllerRowState row;
    row.pubkey = entry.pubkey;
    row.title = entry.label.empty() ? QString::fromUtf8(unnamed) : QString::fromStdString(entry.label);
    // The phrase is stored as finished text and takes part in the state's equality, so two states
    // of the same record can differ merely because time has passed between them.
    row.lastSeen = entry.lastSeenSentence(now);
    row.details = entry.detailLines();
    state.rows.push_back(std::move(row));
  }
  return state;
}

QMessageBox *TrustedControllersSection::confirmRevoke() {
  auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(revokeTitle), QString::fromUtf8(revokeMessage),
                              QMessageBox::NoButton, window());
  box->setObjectName("revokeTrustedControllersConfirmation");
  // The dialog deletes itself on closing, so the returned pointer is good only until then.
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton *remove = box->addButton("Remove All", QMessageBox::DestructiveRole);
  remove->setObjectName("revokeTrustedControllersConfirm");
  remove->setAccessibleName("Remove All");
  QPushButton *cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  cancel->setObjectName("revokeTrustedControllersCancel");
  cancel->setAccessibleName("Cancel");
  // Return and Escape both lead to Cancel, so a stray key press forgets no one.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The dialog is a child of the window, not of this section, and may outlive it. The handler
  // therefore captures no section, and its guarded pointer turns null if the model is destroyed
  // first.
  QPointer<AppModel> model(&model_);
  QObject::connect(remove, &QPushButton::clicked, box, [model] {
    if (model) model->revokeTrustedControllers();
  });
  box->setWindowModality(Qt::WindowModal);
  // open() returns at once, without waiting for an answer; the outcome arrives only through the
  // click connection above, which must be made before this.
  box->open();
  return box;
}

QWidget *TrustedControllersSection::build(const TrustedControllersState &state) {
  auto *card = new TolvaneCard(QString("Trusted controllers"));
  card->setObjectName("trustedControllersCard");
  // With no rows the card ends here, so there is no button for removing all.
  if (state.rows.empty()) {
    auto *note = new TolvaneNote(QString::fromUtf8(emptyNote), TolvaneTone::neutral);
    note->setObjectName("trustedControllersEmpty");
    card->addWidget(note);
    return card;
  }
  AppModel *model = &model_;
  for (std::size_t index = 0; index < state.rows.size(); ++index) {
    const TrustedControllerRowState &row = state.rows[index];
    if (index > 0) card->addWidget(new TolvaneDivider);
    // The click comes long after this call, when the state may be gone, so the handler keeps its
    // own copy of the key. Removing by key rather than by index also stays right if the list's
    // order has changed meanwhile.
    const std::string pubkey = row.pubkey;
    auto *remove = new QuietDestructiveButton("Remove", [model, pubkey] { model->removeTrustedController(pubkey); });
    remove->setObjectName(QStringLiteral("trustedControllerRemove%1").arg(index));
    remove->setToolTip(QString::fromUtf8(removeHelp));
    auto *view = new TolvaneRow(row.title, row.lastSeen, false, remove);
    view->setObjectName(QStringLiteral("trustedController%1").arg(index));
    card->addWidget(view);
    auto *details = new TolvaneDetails("Details", row.details);
    details->setObjectName(QStringLiteral("trustedControllerDetails%1").arg(index));
    card->addWidget(details);
  }
  // Sets the actions apart from the last row: three rows give two dividers between them and this
  // third one.
  card->addWidget(new TolvaneDivider);
  auto *actions = new QHBoxLayout;
  actions->addStretch(1);
  auto *removeAll = new TolvaneButton(QString::fromUtf8("Remove All\u2026"), TolvaneButtonKind::destructive,
                                      [this] { confirmRevoke(); });
  removeAll->setObjectName("trustedControllersRemoveAll");
  removeAll->setAccessibleName(QString::fromUtf8("Remove All\u2026"));
  actions->addWidget(removeAll);
  card->addLayout(actions);
  return card;
}

}  // namespace farhand
