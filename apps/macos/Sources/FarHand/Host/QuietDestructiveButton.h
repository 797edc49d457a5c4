// A small destructive action inside a row ("Remove"): plain text in the critical colour, no bezel,
// drawn at 0.7 opacity while the pointer is over it.
//
// Main thread. Clicking calls the action given at construction.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace farhand {

class QuietDestructiveButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr double hoverOpacity = 0.7;

  QuietDestructiveButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

  bool isHovering() const { return hovering_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  QFont font_;
  bool hovering_ = false;
};

}  // namespace farhand
