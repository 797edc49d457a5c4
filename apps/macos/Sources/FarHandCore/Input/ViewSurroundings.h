// Tells a view of the changes around it that decide whether it may show the host's pointer: a
// window of the application gaining or losing the focus, the application becoming active or
// inactive, the view's window being shown, hidden, minimised or restored, and menus of this
// application opening and closing.
//
// Main thread; signals are emitted synchronously while Qt delivers the change. Menus are seen
// through one application-wide event filter that looks only at show and hide of QMenu popups (and
// at the view's own window); nested menus make one tracking session that ends when the last open
// menu closes or is destroyed. Stops watching when destroyed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class QMenu;

namespace farhand::platform {

class ViewSurroundings : public QObject {
  Q_OBJECT

 public:
  explicit ViewSurroundings(QWidget *view);
  ~ViewSurroundings() override;

  // Whether a menu of this application is open now.
  bool isMenuTracking() const { return !openMenus_.empty(); }

 signals:
  // Focus, activation or visibility changed somewhere the view cares about.
  void changed();
  // A first menu opened (true) or the last open one closed (false).
  void menuTrackingChanged(bool tracking);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void menuShown(QMenu *menu);
  void menuGone(QObject *menu);

  QPointer<QWidget> view_;
  std::vector<QObject *> openMenus_;  // identities only; removed on hide or destruction
};

}  // namespace farhand::platform
