/*
 * Sets up a window with a fixed toolbar whose middle item starts out as an empty container for
 * others to fill through toolbarItem(). Closing only hides the window and emits closeRequested(),
 * leaving it to the receiver whether the process ends. present() is the way back, and works on the
 * same window whether it is new, hidden or minimized.
 */
#include "FarHand/Entry/MainWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolBar>

#include "FarHand/Entry/ApplicationIcon.h"
#include "TolvaneDesign/Tokens/TolvaneLayout.h"

namespace farhand {

using TolvaneDesign::TolvaneLayout;

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Tamberlowen"));
  setWindowIcon(ApplicationIcon::icon());
  setAccessibleName(QStringLiteral("Tamberlowen"));
  setMinimumSize(TolvaneLayout::minWindowWidth, TolvaneLayout::minWindowHeight);
  resize(TolvaneLayout::windowWidth, TolvaneLayout::windowHeight);

  toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolbar_->setObjectName(QStringLiteral("mainToolbar"));
  toolbar_->setAccessibleName(QStringLiteral("Toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  // Together with the disabled context menu below, this leaves the user no menu entry for hiding
  // the toolbar, which holds controls the window needs.
  toolbar_->toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  // Two expanding spacers share the free width equally and so keep the item between them in the
  // middle; a widget added after them lands at the trailing end.
  auto *leading = new QWidget;
  leading->setObjectName(QStringLiteral("toolbarLeadingSpace"));
  leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto *trailing = new QWidget;
  trailing->setObjectName(QStringLiteral("toolbarTrailingSpace"));
  trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbarItem_ = new QWidget;
  toolbarItem_->setObjectName(QStringLiteral("toolbarPrincipalItem"));
  toolbarItem_->setAccessibleName(QStringLiteral("Role"));
  auto *itemLayout = new QHBoxLayout(toolbarItem_);
  itemLayout->setContentsMargins(0, 0, 0, 0);
  toolbar_->addWidget(leading);
  toolbar_->addWidget(toolbarItem_);
  toolbar_->addWidget(trailing);
  addToolBar(Qt::TopToolBarArea, toolbar_);
}

void MainWindow::present() {
  // show() alone would leave a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event) {
  event->accept();  // hides the window; the application decides whether to go on
  emit closeRequested();
}

}  // namespace farhand
