// The panel that fills the menu-bar item's popup: 280 pt wide whatever its content, on the surface
// colour, content TolvaneSpace::m apart inside TolvaneSpace::l of padding.
//
// Its size hint is its content's height at that width (wrapped text gets every line it needs at
// 280 pt, not the height of its one-line width), so adjustSize() gives the popup its whole content.
// Shown as a window of its own, it takes that height again whenever its content asks for a new
// layout (a row or a consent prompt appearing or going while it is open), and moves up where
// growing would take its end below the screen's available area. Main thread.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace TolvaneDesign {

class TolvaneMenuPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int panelWidth = 280;

  explicit TolvaneMenuPanel(QWidget *parent = nullptr);

  void addWidget(QWidget *widget);
  void addLayout(QLayout *layout);
  QVBoxLayout *contentLayout() const { return stack_; }

  QSize sizeHint() const override;

  // Where a window of `window`'s geometry goes so that it ends inside `screen`: moved up no more
  // than needed, never above the screen's top. Its x is kept.
  static QPoint keptOnScreen(const QRect &window, const QRect &screen);

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  QVBoxLayout *stack_;
};

}  // namespace TolvaneDesign
