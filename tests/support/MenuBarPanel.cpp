/*
 * Builds a panel with an open and a quit command, each reachable by click or by keyboard. A
 * shortcut clicks its menu action instead of calling the callback, so both routes run the same
 * wrapped command. Items added later go between the two.
 */
#include "MenuBarPanel.h"

#include <QShortcut>
#include <QVBoxLayout>

#include "TolvaneDesign/Components/TolvaneMenuAction.h"

namespace farhand {

using TolvaneDesign::TolvaneMenuAction;

MenuBarPanel::MenuBarPanel(std::function<void()> open, std::function<void()> quit, QWidget *parent)
    : TolvaneMenuPanel(parent) {
  setObjectName(QStringLiteral("menuBarPanel"));
  setAccessibleName(QStringLiteral("Tamberlowen"));
  setWindowTitle(QStringLiteral("Tamberlowen"));
  const auto command = [this](std::function<void()> action) {
    return [this, action = std::move(action)] {
      // Hiding comes first, so the panel is already gone when the action runs. A panel embedded in
      // another widget stays visible, and an empty callback is skipped.
      if (isWindow()) hide();
      if (action) action();
    };
  };
  open_ = new TolvaneMenuAction(QStringLiteral("Open Tamberlowen"), QStringLiteral("macwindow"), command(open));
  open_->setObjectName(QStringLiteral("menuOpenAction"));
  open_->setAccessibleName(QStringLiteral("Open Tamberlowen"));
  open_->setToolTip(QStringLiteral("Ctrl+O"));
  quit_ = new TolvaneMenuAction(QStringLiteral("Quit Tamberlowen"), QStringLiteral("power"), command(quit));
  quit_->setObjectName(QStringLiteral("menuQuitAction"));
  quit_->setAccessibleName(QStringLiteral("Quit Tamberlowen"));
  quit_->setToolTip(QStringLiteral("Ctrl+Q"));
  addWidget(open_);
  addWidget(quit_);
  auto *openShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
  connect(openShortcut, &QShortcut::activated, open_, &TolvaneMenuAction::click);
  auto *quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(quitShortcut, &QShortcut::activated, quit_, &TolvaneMenuAction::click);
}

void MenuBarPanel::addItem(QWidget *item) {
  // Looked up on each call because every insertion moves Quit down: with Quit at 1, the first item
  // takes 1 and the next takes 2, so items keep the order they were added. If Quit is not in the
  // layout, the item goes last.
  const int quitIndex = contentLayout()->indexOf(quit_);
  contentLayout()->insertWidget(quitIndex < 0 ? contentLayout()->count() : quitIndex, item);
}

}  // namespace farhand
