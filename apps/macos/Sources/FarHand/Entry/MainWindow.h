// The application's one main window: titled "Tamberlowen", 920×600 at first and never smaller than
// 720×520, with the role switch's place in the centre of its toolbar, the root view as its content
// and the consent overlay over all of it (toolbar included).
//
// Closing it only hides it and reports closeRequested(); whether the process ends is the
// application's decision. Main thread.
#pragma once

#include <QMainWindow>

class QToolBar;

namespace farhand {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget *parent = nullptr);

  // The toolbar's centred item, which the root view fills with the role switch.
  QWidget *toolbarItem() const { return toolbarItem_; }
  QToolBar *toolbar() const { return toolbar_; }

  // Shows the window (again), raised and active.
  void present();

 signals:
  void closeRequested();

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  QToolBar *toolbar_;
  QWidget *toolbarItem_;
};

}  // namespace farhand
