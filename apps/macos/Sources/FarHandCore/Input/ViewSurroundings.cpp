/*
 * Watches the application through one event filter and two Qt signals and condenses what it sees
 * into two signals of its own. Menu events maintain a list of open menus, and menuTrackingChanged
 * fires only when that list stops being empty or becomes empty again. The filter lets every event
 * through.
 */
#include "FarHandCore/Input/ViewSurroundings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QWindow>
#include <algorithm>

namespace farhand::platform {

ViewSurroundings::ViewSurroundings(QWidget *view) : view_(view) {
  QCoreApplication::instance()->installEventFilter(this);
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { emit changed(); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this] { emit changed(); });
}

ViewSurroundings::~ViewSurroundings() {
  // At shutdown the application object may already be gone.
  if (QCoreApplication *application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool ViewSurroundings::eventFilter(QObject *watched, QEvent *event) {
  // Called for every event of the application: the type test comes first and is all most pay.
  const QEvent::Type type = event->type();
  if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowStateChange) return false;
  if (auto *menu = qobject_cast<QMenu *>(watched)) {
    if (type == QEvent::Show) menuShown(menu);
    if (type == QEvent::Hide) menuGone(menu);
    return false;
  }
  // The window is looked up for each event, so a view moved to another window is still followed.
  if (view_ && watched == view_->window()) emit changed();
  return false;
}

void ViewSurroundings::menuShown(QMenu *menu) {
  // A repeated show must not add a second entry: one hide would remove only one, and tracking
  // would not end.
  if (std::find(openMenus_.begin(), openMenus_.end(), menu) != openMenus_.end()) return;
  // A menu deleted while open sends no hide event this filter could still recognise.
  connect(menu, &QObject::destroyed, this, &ViewSurroundings::menuGone, Qt::UniqueConnection);
  openMenus_.push_back(menu);
  if (openMenus_.size() == 1) emit menuTrackingChanged(true);
}

// Takes a QObject because the QMenu part is already destroyed when destroyed() fires; the pointer
// is only compared. A menu hidden and later deleted arrives twice, and the second call finds
// nothing.
void ViewSurroundings::menuGone(QObject *menu) {
  const auto found = std::find(openMenus_.begin(), openMenus_.end(), menu);
  if (found == openMenus_.end()) return;
  openMenus_.erase(found);
  if (openMenus_.empty()) emit menuTrackingChanged(false);
}

}  // namespace farhand::platform
