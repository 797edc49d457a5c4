// The highlighted panel at the top of a screen: full width, on the surface colour inside a faint
// accent border, raised by the low elevation. Content through addWidget()/addLayout(),
// TolvaneSpace::l apart.
#pragma once

#include <QWidget>

class QVBoxLayout;

namespace TolvaneDesign {

class TolvaneHero : public QWidget {
  Q_OBJECT

 public:
  explicit TolvaneHero(QWidget *parent = nullptr);

  void addWidget(QWidget *widget);
  void addLayout(QLayout *layout);
  QVBoxLayout *contentLayout() const { return stack_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QVBoxLayout *stack_;
};

}  // namespace TolvaneDesign
