// One row of the gesture palette: the gesture's symbol and name across the panel's width, a muted
// rounded fill while the pointer is over it, and the help sentence of what it sends as tooltip.
// Main thread.
#pragma once

#include <QAbstractButton>
#include <functional>

#include "FarHandCore/Input/GestureName.h"

namespace FarHand {

class GestureButton : public QAbstractButton {
  Q_OBJECT

 public:
  GestureButton(farhand::GestureName gesture, std::function<void()> action, QWidget *parent = nullptr);

  farhand::GestureName gesture() const { return gesture_; }
  bool isHovering() const { return hovering_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  farhand::GestureName gesture_;
  bool hovering_ = false;
};

}  // namespace FarHand
