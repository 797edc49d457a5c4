// A plain area filled with the canvas colour of the current appearance: the page behind every screen.
#pragma once

#include <QWidget>

namespace TolvaneDesign {

class TolvaneCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit TolvaneCanvas(QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace TolvaneDesign
