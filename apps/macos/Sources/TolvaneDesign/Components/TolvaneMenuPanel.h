// The panel that fills the menu-bar item's popup: 280 pt wide whatever its content, on the surface
// colour, content TolvaneSpace::m apart inside TolvaneSpace::l of padding.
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

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QVBoxLayout *stack_;
};

}  // namespace TolvaneDesign
