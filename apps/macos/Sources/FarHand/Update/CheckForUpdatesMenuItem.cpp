/*
 * Draws a menu action with an optional note below it, both derived from the update status in
 * refresh(). A click records that the user asked, starts a check and redraws; forModel() adds a
 * redraw on each change of the model, so a later status can appear without another click. The
 * record of the click is not cleared again, so later sentences keep showing in this item.
 */
#include "FarHand/Update/CheckForUpdatesMenuItem.h"

#include <QVBoxLayout>

#include "FarHand/Model/AppModel.h"
#include "TolvaneDesign/Components/TolvaneMenuAction.h"
#include "TolvaneDesign/Components/TolvaneNote.h"

namespace farhand {

using namespace TolvaneDesign;

CheckForUpdatesMenuItem::CheckForUpdatesMenuItem(UpdateViewSource source, QWidget *parent)
    : QWidget(parent), source_(std::move(source)) {
  setObjectName("checkForUpdatesItem");
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  action_ = new TolvaneMenuAction(QString::fromUtf8(title), "arrow.triangle.2.circlepath", [this] {
    // Set before checkNow(), so that a redraw triggered during that call already shows the
    // sentence.
    requested_ = true;
    if (source_.checkNow) source_.checkNow();
    refresh();
  });
  action_->setObjectName("checkForUpdatesAction");
  action_->setAccessibleName(QString::fromUtf8(title));
  column->addWidget(action_);
  refresh();
}

CheckForUpdatesMenuItem *CheckForUpdatesMenuItem::forModel(AppModel &model, QWidget *parent) {
  auto *item = new CheckForUpdatesMenuItem(UpdateViewSource::of(model), parent);
  QObject::connect(&model, &AppModel::changed, item, [item] { item->refresh(); });
  return item;
}

std::optional<QString> CheckForUpdatesMenuItem::noteFor(const UpdateStatus &status, bool requested) {
  const auto sentence = status.sentence();
  if (!sentence) return std::nullopt;
  if (requested || status.staged() || status.kind() == UpdateStatus::Kind::relaunchFailed)
    return QString::fromStdString(*sentence);
  return std::nullopt;
}

void CheckForUpdatesMenuItem::refresh() {
  const UpdateStatus status = source_.currentStatus();
  action_->setEnabled(status.kind() != UpdateStatus::Kind::checking);
  const auto text = noteFor(status, requested_);
  // A note with the same text stays. Any other is hidden at once, since deleteLater() waits for
  // the event loop, and the cleared pointer lets the next step build its replacement.
  if (note_ && (!text || note_->text() != *text)) {
    note_->hide();
    note_->deleteLater();
    note_ = nullptr;
  }
  if (text && !note_) {
    note_ = new TolvaneNote(*text, TolvaneTone::neutral, this);
    note_->setObjectName("checkForUpdatesNote");
    note_->setAccessibleName(*text);
    layout()->addWidget(note_);
  }
}

}  // namespace farhand
